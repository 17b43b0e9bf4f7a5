#!/usr/bin/env bash
# scripts/check-keys on small fixture trees: a clean tree passes; each case
# adds one file to it and must fail with exactly the line given, or pass.
# Usage: check_keys_test.sh <path to check-keys>
set -uo pipefail
check="$1"
source "$(dirname "$0")/fixture_cases.sh"

# Readers through the declarations, the reader itself, an allowed reader of
# another file, and the places that are no part of the program.
make_clean_tree() {
    local t="$1"
    mkdir -p "$t"/{state,settings,app,pages/example,platform,tests,sim}
    printf 'int32_t FileReading::Int() { return file_.Get(s, k).has_value(); }\n' \
        >"$t/state/key_fields.cpp"
    printf 'int T(const keys::ConfigReading& r) { return r.Int(keys::Cfg::TEST_TIMEOUT); }\n' \
        >"$t/app/run_preparation.cpp"
    printf 'std::string V() { return IniFile::Load(p).GetString(s, k); }\n' \
        >"$t/settings/flash_db.cpp"
    # A comment and a text may name the road they do not take.
    printf '// GetPrivateProfileInt("TEST", "QC", 0, f) no longer.\nconst char* k = "GetPrivateProfileString(";\n' \
        >"$t/app/test_page_init.cpp"
    printf 'int G() { return GetPrivateProfileInt("A", "B", 0, f); }\n' >"$t/platform/ini.cpp"
    printf 'int G() { return GetPrivateProfileInt("A", "B", 0, f); }\n' >"$t/tests/ini_test.cpp"
    printf 'int G() { return GetPrivateProfileInt("A", "B", 0, f); }\n' >"$t/sim/rig.cpp"
    printf 'int G() { return GetPrivateProfileInt("A", "B", 0, f); }\n' \
        >"$t/pages/example/page_example.cpp"
}

tail=" reads a settings file without its declared fields; read it through state/key_fields.h"
# case: file to add | its content | expected exit | expected output
cases=(
    "||0|"
    "app/run_start.cpp|int n = 0;\nint r = platform::GetPrivateProfileInt(\"CID\", \"WWN16\", 1, f);|1|app/run_start.cpp:2: GetPrivateProfileInt$tail"
    "engine/port_object.cpp|GetPrivateProfileString (\"CID\", \"WWNStr\", \"\", t, n, f);|1|engine/port_object.cpp:1: GetPrivateProfileString$tail"
    "settings/password_dlg.cpp|auto f = platform::ini::IniFile::Load(p);|1|settings/password_dlg.cpp:1: IniFile::Load$tail"
    "legacy_engine/legacy_qc.cpp|return file.GetInt(\"TEST\", key, 0);|1|legacy_engine/legacy_qc.cpp:1: GetInt$tail"
    "pages/qc_tool_page.cpp|/* one */ x = file.GetString(\"FIXUSBPORT\", k); // file.Get(|1|pages/qc_tool_page.cpp:1: GetString$tail"
    "state/setting_flags.cpp|auto v = file.Get(\"OPTION\", \"TIMEOUT\");|1|state/setting_flags.cpp:1: Get$tail"
    "app/run_logs.cpp|return reading.Text(keys::Set::MES_MESLOGDIR) + MyGetPrivateProfileInt2(x);|0|"
)

run_fixture_cases "$check" check-keys "${cases[@]}"
