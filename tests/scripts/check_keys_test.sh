#!/usr/bin/env bash
# scripts/check-keys on small fixture trees: a clean tree passes; each case
# adds one file to it and must fail with exactly the line given, or pass.
# Usage: check_keys_test.sh <path to check-keys>
set -uo pipefail
check="$1"
source "$(dirname "$0")/fixture_cases.sh"

# Readers through the declarations, the declared reader itself, a side
# file's own reader, and the places that are no part of the program.
make_clean_tree() {
    local t="$1"
    mkdir -p "$t"/{state,settings,app,pages/example,platform,tests,sim/drive}
    printf 'auto FileReading::Raw() { return file_.Get(platform::ini::ReadPass(), s, k); }\n' \
        >"$t/state/key_fields.cpp"
    printf 'int T(const keys::ConfigReading& r) { return r.Int(keys::Cfg::TEST_TIMEOUT); }\n' \
        >"$t/app/run_preparation.cpp"
    printf 'std::string V() { return SideFileReader(SideFile::kFlashDatabase, p).GetString(s, k); }\n' \
        >"$t/settings/flash_db.cpp"
    printf 'auto R(std::string t) { return SideFileReader::FromText(SideFile::kRig, t); }\n' \
        >"$t/sim/drive/rig_file.cpp"
    # A comment and a text may name the road they do not take.
    printf '// GetPrivateProfileInt("TEST", "QC", 0, f) no longer.\nconst char* k = "ReadPass(";\n' \
        >"$t/app/test_page_init.cpp"
    printf 'int G() { return GetPrivateProfileInt(ReadPass(), "A", "B", 0, f); }\n' \
        >"$t/platform/ini.cpp"
    printf 'int G() { return testsupport::GetPrivateProfileInt("A", "B", 0, f); }\n' \
        >"$t/tests/ini_test.cpp"
    printf 'int G() { return testsupport::GetPrivateProfileInt("A", "B", 0, f); }\n' \
        >"$t/pages/example/page_example.cpp"
}

raw=" reads a settings file without its declared fields; read it through state/key_fields.h or its side file's reader"
pass=": makes a pass for raw reads; only the declared reader (state/key_fields.h) and the side-file readers (platform/side_file.h) read raw"
parse=": parses the stored text of a declared key by a rule of its own; read it through its field (Int, Text)"
# case: file to add | its content | expected exit | expected output
cases=(
    "||0|"
    "app/run_start.cpp|int n = 0;\nint r = platform::GetPrivateProfileInt(p, \"CID\", \"WWN16\", 1, f);|1|app/run_start.cpp:2: GetPrivateProfileInt$raw"
    "settings/password_dlg.cpp|const auto pass = platform::ini::ReadPass();|1|settings/password_dlg.cpp:1$pass"
    "legacy_engine/legacy_qc.cpp|return testsupport::RawIni::Load(f).GetInt(\"TEST\", key, 0);|1|legacy_engine/legacy_qc.cpp:1$pass"
    "state/setting_flags.cpp|int t = std::atoi(file.Raw(keys::Set::OPTION_TIMEOUT)->c_str());|1|state/setting_flags.cpp:1$parse"
    "app/run_logs.cpp|auto n = ReadProfileNumber(*reading.Raw(id, 2));|1|app/run_logs.cpp:1$parse"
    "app/run_reports.cpp|if (file.Raw(id) != before.Raw(id)) n = file.Int(id);|0|"
    "pages/qc_tool_page.cpp|const SideFileReader r(SideFile::kWwnTable, settingFile);|1|pages/qc_tool_page.cpp:1: reads the side file SideFile::kWwnTable outside its readers (scripts/check-keys names them)"
    "app/new_reader.cpp|SideFileReader r(SideFile::kNewTable, path);|1|app/new_reader.cpp:1: SideFile::kNewTable is a side file this check does not know; add its readers to scripts/check-keys"
    "sim/kit/settings_kit.cpp|auto r = SideFileReader::FromText(SideFile::kRig, text);|1|sim/kit/settings_kit.cpp:1: reads the side file SideFile::kRig outside its readers (scripts/check-keys names them)"
    # Every kind of source; never a build's output or a deleted file.
    "state/keys_extra.inc|KEY(X, \"A\", \"B\", Flag(), GetPrivateProfileString(f))|1|state/keys_extra.inc:1: GetPrivateProfileString$raw"
    "build/app/run_start.cpp|int r = platform::GetPrivateProfileInt(p, \"CID\", \"WWN16\", 1, f);|0|"
    "app/run_preparation.cpp|<deleted>|0|"
    # A "/*" inside a line comment opens no block: the lines after it are read.
    "app/run_start.cpp|// The keys of state/*.inc are read by their fields.\nint r = platform::GetPrivateProfileInt(p, \"CID\", \"WWN16\", 1, f);|1|app/run_start.cpp:2: GetPrivateProfileInt$raw"
    "app/run_logs.cpp|/* GetPrivateProfileString( */ return reading.Text(keys::Set::MES_MESLOGDIR) + MyGetPrivateProfileInt2(x); // atoi(Raw(|0|"
)

run_fixture_cases "$check" check-keys "${cases[@]}"
