// Steps that take a drive from whatever firmware it runs to its final
// firmware (force to ROM code, Shim, MP package, pretest, ISP, eFuse, reset),
// and the device information and disk size read after it.
#pragma once

#include <cstdint>
#include <string>

class VRXTest;

// Download and pretest steps.
int DoForceToROMcode(VRXTest* test);
int DL_Shim(VRXTest* test);
int DL_MP_Package(VRXTest* test);
int RunPretest(VRXTest* test);
// The signed loads of the second command path: DRAMSET with its option
// record, pretest with its key record, each checked by the secure status.
int DL_DramSet(VRXTest* test);
int DL_Pretest(VRXTest* test);
// The error-128 text of a controller's secure status code.
void SecureStatusText(VRXTest* test, uint8_t status);
int CheckPretest(VRXTest* test);
int DL_ISP(VRXTest* test);
int Check_ISPDownloadSuccess(VRXTest* test);
int Program_eFuse(VRXTest* test);
int DoResetCPU(VRXTest* test);
int DoTestUnitReady(VRXTest* test);
int DoCheckISPRunning(VRXTest* test);
int DoGetDeviceInfo(VRXTest* test);
// flashIdReply (optional): the reply the table is checked against
// (SuperBlockTableProblem).
int DoGetSuperBlockBadNum(VRXTest* test, const uint8_t* parameter512,
                          const uint8_t* flashIdReply = nullptr);
int VerifyDiskSize(VRXTest* test);
void ShowPortCapacity(VRXTest* test);
// The capacity of 512 bytes of IDENTIFY data: words 60..61, or words
// 100..103 when word 83 bit 10 says 48-bit addressing.
uint64_t IdentifyCapacity(const uint8_t* identify);
// The serial and firmware revision of IDENTIFY data into the port object.
void StoreIdentifyTexts(VRXTest* test, const uint8_t* identify);
// The error-4 text of a pretest result code.
std::string PretestResultText(uint8_t code);
