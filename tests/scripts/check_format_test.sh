#!/usr/bin/env bash
# scripts/check-format on small fixture trees: a clean tree passes; each case
# adds one file to it and must fail naming exactly the files given, or pass.
# Usage: check_format_test.sh <path to check-format>
set -uo pipefail
check="$1"
source "$(dirname "$0")/fixture_cases.sh"
style="$(dirname "$check")/../.clang-format"

# Formatted sources of each kind the tree holds, under the tree's own style.
make_clean_tree() {
    local t="$1"
    mkdir -p "$t"/{engine,state,sim/drive,tests/platform}
    cp "$style" "$t/.clang-format"
    printf '#include "engine/worker.h"\n\nint Run(int port) {\n    return port + 1;\n}\n' \
        >"$t/engine/worker.cpp"
    printf '#pragma once\n\nint Run(int port);\n' >"$t/engine/worker.h"
    printf 'KEY(CID_RDTTEMPERATUREFAILTH, "CID", "RDTTEMPERATUREFAILTH",\n    Dec(0, 235).OrWords(kCID_RDTTEMPERATUREFAILTH_Off), "0")\n' \
        >"$t/state/keys_cid.inc"
    printf 'const char* Key() {\n    return "@SIM_ISP_KEY_HEX@";\n}\n' >"$t/sim/drive/isp_key.cpp.in"
    printf 'int Plain(void) {\n    return 41;\n}\n' >"$t/tests/platform/dynlib_fixture.c"
}

# The files clang-format names, once each (its own lines show where).
named_files() { sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: .*/\1/p' | sort -u; }
fixture_output=named_files

# case: file to add | its content | expected exit | the files named
cases=(
    "||0|"
    # Every kind of source, as a table, a template or C.
    "state/keys_cid.inc|KEY(CID_RDTTEMPERATUREFAILTH, \"CID\", \"RDTTEMPERATUREFAILTH\", Dec(0, 235).OrWords(kCID_RDTTEMPERATUREFAILTH_Off), \"0\")|1|state/keys_cid.inc"
    "sim/drive/isp_key.cpp.in|const char* Key() { return  \"@SIM_ISP_KEY_HEX@\"; }|1|sim/drive/isp_key.cpp.in"
    "tests/platform/dynlib_fixture.c|int Plain(void) { return 41; }|1|tests/platform/dynlib_fixture.c"
    "engine/worker.h|#pragma once\nint Run(int  port);|1|engine/worker.h"
    "engine/steps.hpp|int  Step();|1|engine/steps.hpp"
    # A new source is read before it is committed; a formatted one passes.
    "engine/port.cpp|int Open(int port) { if (port) return 1; return 0; }|1|engine/port.cpp"
    "engine/port.cpp|int Open(int port) {\n    return port;\n}|0|"
    # A build's output is no source of the tree; a deleted file is not read.
    "build/engine/port.cpp|int Open(int port) { if (port) return 1; return 0; }|0|"
    "engine/worker.cpp|<deleted>|0|"
)

run_fixture_cases "$check" check-format "${cases[@]}"
