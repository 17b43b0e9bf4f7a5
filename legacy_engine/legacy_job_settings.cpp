/*
 * Puts a job's three settings files through readers that check each value, and joins the problems
 * they report into one text.
 */
#include "legacy_engine/legacy_job_settings.h"

#include <cstring>

#include "platform/fs.h"
#include "state/key_fields.h"

std::string LegacyJobSettingsProblems7081(const VRXTest7081* job) {
    const std::string folder = platform::fs::ProgramFolder();
    // ConfigName may fill its array with no terminating zero, so the length is bounded by the
    // array size.
    const std::string name(job->ConfigName, strnlen(job->ConfigName, sizeof job->ConfigName));
    std::string text;
    auto add = [&text](const keys::FileReading& file) {
        const std::string problems = file.ProblemsText();
        if (problems.empty()) return;
        if (!text.empty()) text += "\r\n";
        text += problems;
    };
    add(keys::ConfigReading(folder + "\\Config\\" + name + ".ini"));
    add(keys::CidReading(folder + "\\CID\\" + name + ".ini"));
    add(keys::SettingReading(folder + "\\VUV_IR\\Setting.set"));
    return text;
}
