// The settings files a VX7081 job's steps read, checked before the job sends
// its first command: the configuration "\Config\<ConfigName>.ini", its CID
// settings "\CID\<ConfigName>.ini" and the tool state file
// "\VUV_IR\Setting.set". A value its declared field refuses reads as the
// field's default, and a key or section the program does not know leaves its
// setting at the default: either would be built into the drive, and checked
// by its QC, as if the file had said so.
#pragma once

#include <string>

#include "legacy_engine/legacy_job.h"

// Every problem of those files, one a line ("<file> line N: [SEC] KEY:
// <what is wrong and the field>"), or "" when the steps may read them. A file
// that is not there is none of these: the step that needs it says so.
std::string LegacyJobSettingsProblems7081(const VRXTest7081* job);
