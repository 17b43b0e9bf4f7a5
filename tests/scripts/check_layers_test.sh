#!/usr/bin/env bash
# scripts/check-layers on small fixture trees: a clean tree passes; each case
# adds one file to it and must fail with exactly the line given, or pass.
# Usage: check_layers_test.sh <path to check-layers>
set -uo pipefail
check="$1"
source "$(dirname "$0")/fixture_cases.sh"

# A tree that keeps its floors, with the includes each floor may make.
make_clean_tree() {
    local t="$1"
    mkdir -p "$t"/{platform,ui,state,devio,controls,engine,pages,app,tests/core,bench}
    cat >"$t/ui/CMakeLists.txt" <<'CMAKE'
add_library(ui_core STATIC
    message_loop.cpp
    prompter.cpp
)
add_library(ui STATIC
    dialog.cpp
)
CMAKE
    echo '#pragma once' >"$t/platform/ini.h"
    echo '#include "platform/ini.h"' >"$t/ui/prompter.h"
    echo '#include "ui/prompter.h"' >"$t/ui/dialog.h"
    printf '#include "platform/ini.h"\n#include "state/flags.h"\n' >"$t/state/flags.h"
    printf '#include "ui/prompter.h"\n#include "ui/message_loop.h"\n#include "state/flags.h"\n' \
        >"$t/devio/transport.cpp"
    printf '#include "ui/dialog.h"\n#include "devio/transport.h"\n' >"$t/controls/report_list.cpp"
    printf '#include "devio/transport.h"\n  #  include "ui/prompter.h"\n#include <QString>\n' \
        >"$t/engine/worker.cpp"
    printf '#include "engine/worker.h"\n#include "controls/report_list.h"\n' >"$t/pages/page.cpp"
    printf '#include "pages/page.h"\n#include "ui/dialog.h"\n' >"$t/app/main.cpp"
    # Tests and benchmarks may include anything.
    echo '#include "app/main_window.h"' >"$t/tests/core/run_test.cpp"
    echo '#include "app/main_window.h"' >"$t/bench/run_bench.cpp"
    # A name that is not a folder of ours is nobody's floor.
    echo '#include "gtest/gtest.h"' >"$t/platform/fs.cpp"
}

# case: file to add | its content | expected exit | expected output
cases=(
    "||0|"
    "engine/run.cpp|#include \"app/shell_globals.h\"|1|engine/run.cpp:1: engine (floor 5) includes app (floor 7)"
    "devio/scan.h|#pragma once\n#include \"pages/tester_port_mapping.h\"|1|devio/scan.h:2: devio (floor 3) includes pages (floor 6)"
    "devio/info.cpp|#include \"ui/dialog.h\"|1|devio/info.cpp:1: devio (floor 3) includes ui (floor 3): the Qt part; devio may use ui_core only"
    "state/globals.cpp|#include \"ui/prompter.h\"|0|"
    "ui/prompter.cpp|#include \"ui/dialog.h\"|1|ui/prompter.cpp:1: ui_core (floor 1) includes ui (floor 3)"
    "engine/status.cpp|#include \"controls/report_list.h\"|1|engine/status.cpp:1: engine (floor 5) includes controls (floor 4): the engine reports through its sink"
    "settings/config_file.h|#include \"controls/hex_edit.h\"|0|"
    "sim/rig.cpp|#include \"devio/transport.h\"|1|sim/rig.cpp:1: sim (floor 2) includes devio (floor 3)"
)

run_fixture_cases "$check" check-layers "${cases[@]}"
