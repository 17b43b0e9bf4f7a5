// How a legacy job tells its progress and result: the stop check, the result
// text of an error code and the row it goes into, the daily log, the EQA log
// with its unique file names, and the pretest-time histogram. Every port's
// worker calls these at once.
#pragma once

#include <cstdint>
#include <string>

#include "legacy_engine/legacy_job.h"

// 1, with DetailCode and ErrorCode 144, when the job's owner asked it to
// stop; else 0.
int CheckPortTimeout7081(VRXTest7081* job);

// The result text of an error code as the report shows it (no DRAM suffix):
// the code's own text, or for 0 the text of the finished run. Picking the
// QC-only pass text clears QcOnlyPassed.
std::string PortResultText7081(VRXTest7081* job, uint32_t code, uint32_t subCode);
// Writes the result text into the port's row in the pass or fail colour (a
// failed DRAM test says which way it failed); a job without a list shows it
// in a message box. Returns 1.
int ReportPortResult7081(VRXTest7081* job, uint32_t code, uint32_t subCode);

// Appends the job's line to the day's log of its configuration; returns 1
// also when the file cannot be written (the failure is traced and counted).
int WriteDailyLog7081(VRXTest7081* job);
// The folder of the daily log of the run's start date.
std::string DailyLogFolder7081();

// Writes the EQA log of the job's serial number: 1, or 0 with ErrorCode 119
// when the file cannot be created or written whole.
int LogEqaResult(VRXTest7081* job, int serialFailed, int modelFailed, int firmwareFailed);
// Turns a path ending in ".log" into one that does not exist yet: the path
// itself, else the first free of "_1.log", "_2.log", ...
void MakeUniqueLogName(std::string& path);

// Adds the job's pretest time to the histogram; returns 1.
int CountPretestTime7081(VRXTest7081* job);
// The histogram bucket of a pretest time: ceiling(seconds / 5), 0 to 15.
int PretestTimeBucket(int32_t seconds);
