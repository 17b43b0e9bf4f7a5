// The per-port workers of the production run: `VX7092Thread` chooses a mode
// from the port object's flags and runs the named steps with a stop check
// between them; every road ends in the epilogue, which publishes the port's
// step and error codes and its result text and raises the finished flag.
#pragma once

#include <cstdint>
#include <string>

class VRXTest;

// The port's own debug log (with [FUNCTION] ENDEBUGLOG), made anew by each
// run of the port under the program folder's "\Log file\".
std::string PortDebugLogPath(const std::string& programFolder, int port);

int VX7092Thread(VRXTest* test);
// The worker of the Vavira command set: a fixed sequence of signed loads
// with no mode choice.
int GVX7092Thread(VRXTest* test);

// Told of every step code a worker's sequence sets, before the step runs
// (tests follow the sequence; nullptr: nobody).
using StepObserver = void (*)(const VRXTest* test, uint32_t stepCode);
void SetStepObserver(StepObserver observer);

// false while the time-out flag is 0; once it is set, step code 240 and true.
bool CheckPortTimeout(VRXTest* test);

// The epilogue: closes the debug log, ends the port's progress display,
// writes the per-port result tables and the result text, stores the end time,
// reports the end and sets the finished flag as the last write to the object.
void EndPortRun(VRXTest* test);

// The engine's fixed waits go through this function; tests and benchmarks
// replace it (nullptr: the real sleep).
using EngineSleepFunction = void (*)(uint32_t milliseconds);
void SetEngineSleep(EngineSleepFunction sleep);
void EngineSleep(uint32_t milliseconds);
