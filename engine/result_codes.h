// The two numbers a port run ends with (the step code: which step ran last;
// the error code: why it failed), their texts, and the port's result text.
#pragma once

#include <cstdint>
#include <string>

#include "state/step_codes.h"

class VRXTest;

// "%.2X"-formatted step text; "Unkown Fail(%.2X)" for codes without one.
std::string StepCodeText(uint32_t stepCode);
// The error text of the port object's error code (with its command status
// value and free texts); empty for codes without one.
std::string ErrorCodeText(const VRXTest& test);
// The name of a firmware feature setting (CID mismatch text); "" for none.
const char* FeatureSettingName(int index);
// The port's result text: step and error text, or the pass text.
std::string PortResultText(const VRXTest& test);
// Colour indexes of the report list.
inline constexpr int kColorStatus = 6;
inline constexpr int kColorPass = 7;
inline constexpr int kColorFail = 10;
// Builds the result text and shows it in the port's status cell.
void ReportPortResult(VRXTest* test);
