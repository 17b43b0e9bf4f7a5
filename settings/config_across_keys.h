// The rules across keys of a production configuration: what no one key's
// declared field can hold because it depends on other keys of the file, or
// on the tool state file's words and values the run takes with it. Each is a
// value the run would cut, read two ways or fail every drive on: a serial of
// another length than SNLEN gives, a begin serial the counter cannot step or
// the run's WWN rule cannot make a WWN of, a serial the run right-aligns
// that the QC then counts short, two copies of one word that disagree.
//
// CheckConfigAcrossKeys is the one entry point of these rules. The load
// (LoadConfigFile) calls it on every configuration it reads, Start gives it
// the tool state file as well, and a writer calls it on what it is about to
// save (a reading of the file as the save would leave it, with the words it
// saves), so that what one saves the next load takes.
#pragma once

#include <vector>

#include "settings/config_file.h"
#include "state/key_fields.h"
#include "state/setting_flags.h"

// config: the configuration's text, as it stands or as a save would leave it.
// options: its words, as the load took them or as a page is about to save
// them. flags: the tool state words the run takes (its WWN rule, alignment,
// serial sources, QC count). setting: the tool state file itself, for the SN
// changer's per-port values, which depend on the configuration's SNLEN and
// WWN rule; nullptr leaves those out. The problems name the key and the line
// they stand on (a problem of the tool state file names that file too).
std::vector<ConfigProblem> CheckConfigAcrossKeys(const keys::ConfigReading& config,
                                                 const ConfigOptions& options,
                                                 const SettingFlagsRecord& flags,
                                                 const keys::SettingReading* setting = nullptr);
