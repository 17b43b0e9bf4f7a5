#!/usr/bin/env bash
# scripts/check-layers on small fixture trees: a clean tree passes; each case
# adds one file to it and must fail with exactly the line given, or pass.
# Usage: check_layers_test.sh <path to check-layers>
set -uo pipefail
check="$1"
source "$(dirname "$0")/fixture_cases.sh"

# A tree that keeps its floors, with the includes and links each floor may make.
make_clean_tree() {
    local t="$1"
    mkdir -p "$t"/{platform,ui,state,devio,controls,engine,pages/example,legacy_engine} \
        "$t"/{legacy_pages,app,sim/drive,quorix,tests/core,bench}
    cat >"$t/ui/CMakeLists.txt" <<'CMAKE'
add_library(ui_core STATIC
    message_loop.cpp
    prompter.cpp
)
target_link_libraries(ui_core PUBLIC Threads::Threads)
add_library(ui STATIC
    dialog.cpp
)
target_link_libraries(ui PUBLIC ui_core Qt6::Widgets)
CMAKE
    cat >"$t/legacy_pages/CMakeLists.txt" <<'CMAKE'
add_library(legacy_pages STATIC update_cid_page.cpp)
target_link_libraries(legacy_pages PUBLIC
    legacy_engine  # the page stands on its run
    controls ui Qt6::Widgets)
CMAKE
    printf 'add_library(legacy_engine STATIC legacy_job.cpp)\ntarget_link_libraries(legacy_engine PUBLIC engine ui_core)\n' \
        >"$t/legacy_engine/CMakeLists.txt"
    mkdir -p "$t/tools"
    echo 'add_library(tools STATIC debug_dlg.cpp)' >"$t/tools/CMakeLists.txt"
    printf 'add_library(sim STATIC)\ntarget_link_libraries(sim PUBLIC platform OpenSSL::Crypto)\n' \
        >"$t/sim/CMakeLists.txt"
    # The programs use the simulated rig and their folder's siblings.
    printf 'add_library(pages STATIC page.cpp)\ntarget_link_libraries(pages PUBLIC engine controls)\nadd_executable(pages_example ${CMAKE_CURRENT_SOURCE_DIR}/example/pages_example.cpp)\ntarget_link_libraries(pages_example PRIVATE pages tools sim)\n' \
        >"$t/pages/CMakeLists.txt"
    printf 'add_library(app STATIC shell.cpp)\ntarget_link_libraries(app PUBLIC pages legacy_pages)\nadd_executable(update_cid update_cid_main.cpp)\ntarget_link_libraries(update_cid PRIVATE app sim)\n' \
        >"$t/app/CMakeLists.txt"
    printf 'add_library(mastrel_core INTERFACE)\ntarget_link_libraries(mastrel_core INTERFACE app sim)\nadd_executable(Mastrel app/main.cpp)\ntarget_link_libraries(Mastrel PRIVATE app sim)\n' \
        >"$t/CMakeLists.txt"
    echo '#pragma once' >"$t/platform/ini.h"
    echo '#include "platform/ini.h"' >"$t/state/flags.h"
    echo '#include "ui/prompter.h"' >"$t/ui/dialog.h"
    echo '#include "message_loop.h"' >"$t/ui/prompter.cpp"
    printf '#include "platform/ini.h"\n#include "state/flags.h"\n' >"$t/state/flags.cpp"
    printf '#include "ui/prompter.h"\n#include "ui/message_loop.h"\n#include "state/flags.h"\n' \
        >"$t/devio/transport.cpp"
    printf '#include "ui/dialog.h"\n#include "devio/transport.h"\n' >"$t/controls/report_list.cpp"
    printf '#include "devio/transport.h"\n  #  include "ui/prompter.h"\n#include <vector>\n#include "./worker.h"\n' \
        >"$t/engine/worker.cpp"
    printf '#include "engine/worker.h"\n#include "controls/report_list.h"\n' >"$t/pages/page.cpp"
    printf '#include "../../tools/debug_dlg.h"\n#include <sim/drive/rig.h>\n#include "rig_drives_found.h"\n' \
        >"$t/pages/example/pages_example.cpp"
    printf '#include "engine/worker.h"\n#include "ui/prompter.h"\n' >"$t/legacy_engine/legacy_job.cpp"
    printf '#include "legacy_engine/legacy_job.h"\n#include "controls/report_list.h"\n' \
        >"$t/legacy_pages/update_cid_page.cpp"
    printf '#include "platform/ini.h"\n#include "quorix/package_format.h"\n' >"$t/sim/drive/rig.cpp"
    printf '#include "pages/page.h"\n#include "legacy_pages/update_cid_page.h"\n' >"$t/app/shell.cpp"
    echo '#include "sim/drive/rig.h"' >"$t/app/main.cpp"
    echo '#include "sim/drive/rig.h"' >"$t/app/update_cid_main.cpp"
    # Tests and benchmarks may include anything.
    echo '#include "app/main_window.h"' >"$t/tests/core/run_test.cpp"
    echo '#include "app/main_window.h"' >"$t/bench/run_bench.cpp"
    # A name that is not a folder of ours is nobody's floor.
    echo '#include "gtest/gtest.h"' >"$t/platform/fs.cpp"
}

qt=": the Qt part;"
same=": the same floor; a library stands on the floors below its own"
rig=": the simulated rig; only programs, tests and benchmarks use it"
# case: file to add | its content | expected exit | expected output
cases=(
    "||0|"
    # Up a floor, however the include is spelt.
    "engine/run.cpp|#include \"app/shell_globals.h\"|1|engine/run.cpp:1: engine (floor 5) includes app (floor 7)"
    "engine/run.cpp|#include \"../app/shell_globals.h\"|1|engine/run.cpp:1: engine (floor 5) includes app (floor 7)"
    "engine/run.cpp|#include <app/shell_globals.h>|1|engine/run.cpp:1: engine (floor 5) includes app (floor 7)"
    "engine/run.cpp|#include \"./../engine/../app/shell_globals.h\"|1|engine/run.cpp:1: engine (floor 5) includes app (floor 7)"
    "devio/scan.h|#pragma once\n#include \"pages/tester_port_mapping.h\"|1|devio/scan.h:2: devio (floor 3) includes pages (floor 6)"
    "sim/rig.cpp|#include \"devio/transport.h\"|1|sim/rig.cpp:1: sim (floor 2) includes devio (floor 3)"
    # Found beside the including file first, as the compiler finds it.
    "ui/message_loop.cpp|#include \"dialog.h\"|1|ui/message_loop.cpp:1: ui_core (floor 1) includes ui (floor 3)"
    "engine/app/shell.h|#pragma once|0|"
    "engine/run.cpp|#include \"../../outside.h\"\n#include <app.h>|0|"
    # Every kind of source: a table a source includes, a configure_file template.
    "engine/steps.inc|#include \"app/shell_globals.h\"|1|engine/steps.inc:1: engine (floor 5) includes app (floor 7)"
    "engine/key.cpp.in|#include \"app/shell_globals.h\"|1|engine/key.cpp.in:1: engine (floor 5) includes app (floor 7)"
    # A build's output is no source of the tree; a deleted file is not read.
    "build/engine/run.cpp|#include \"app/shell_globals.h\"|0|"
    "engine/worker.cpp|<deleted>|0|"
    # A sibling on the same floor.
    "pages/page.h|#include \"tools/debug_dlg.h\"|1|pages/page.h:1: pages (floor 6) includes tools (floor 6)$same"
    "settings/config_file.h|#include \"controls/hex_edit.h\"|1|settings/config_file.h:1: settings (floor 4) includes controls (floor 4)$same"
    "ui/prompter.h|#include \"platform/ini.h\"|1|ui/prompter.h:1: ui_core (floor 1) includes platform (floor 1)$same"
    "legacy_engine/legacy_job.h|#include <legacy_pages/update_cid_page.h>|1|legacy_engine/legacy_job.h:1: legacy_engine (floor 6) includes legacy_pages (floor 6)$same"
    # The widget-free libraries.
    "devio/info.cpp|#include \"ui/dialog.h\"|1|devio/info.cpp:1: devio (floor 3) includes ui (floor 3)$qt devio may use ui_core only"
    "devio/info.cpp|#include \"../ui/dialog.h\"|1|devio/info.cpp:1: devio (floor 3) includes ui (floor 3)$qt devio may use ui_core only"
    "state/globals.cpp|#include \"ui/prompter.h\"|0|"
    "ui/prompter.cpp|#include \"ui/dialog.h\"|1|ui/prompter.cpp:1: ui_core (floor 1) includes ui (floor 3)"
    "engine/status.cpp|#include \"controls/report_list.h\"|1|engine/status.cpp:1: engine (floor 5) includes controls (floor 4): the engine reports through its sink"
    "legacy_engine/update_cid_run.cpp|#include \"ui/dialog.h\"|1|legacy_engine/update_cid_run.cpp:1: legacy_engine (floor 6) includes ui (floor 3)$qt legacy_engine may use ui_core only"
    "legacy_engine/update_cid_run.cpp|#include \"controls/report_list.h\"|1|legacy_engine/update_cid_run.cpp:1: legacy_engine (floor 6) includes controls (floor 4): widgets; legacy_engine draws nothing"
    # The simulated rig: programs only.
    "engine/run.cpp|#include \"sim/drive/rig.h\"|1|engine/run.cpp:1: engine (floor 5) includes sim (floor 2)$rig"
    "app/shell.h|#include <sim/drive/rig.h>|1|app/shell.h:1: app (floor 7) includes sim (floor 2)$rig"
    "pages/example/qc_example.cpp|#include \"sim/drive/rig.h\"\n#include \"tools/debug_dlg.h\"|0|"
    "pages/example/qc_example.cpp|#include \"app/shell.h\"|1|pages/example/qc_example.cpp:1: pages (floor 6) includes app (floor 7)"
    # What the libraries link.
    "engine/CMakeLists.txt|add_library(engine STATIC run.cpp)\ntarget_link_libraries(engine PUBLIC devio\n    app)|1|engine/CMakeLists.txt:3: engine (floor 5) links app (floor 7)"
    "legacy_engine/CMakeLists.txt|add_library(legacy_engine STATIC a.cpp)\nTARGET_LINK_LIBRARIES(legacy_engine PUBLIC engine ui)|1|legacy_engine/CMakeLists.txt:2: legacy_engine (floor 6) links ui (floor 3)$qt legacy_engine may use ui_core only"
    "pages/CMakeLists.txt|add_library(pages STATIC page.cpp)\ntarget_link_libraries(pages PUBLIC tools) # the debug dialog|1|pages/CMakeLists.txt:2: pages (floor 6) links tools (floor 6)$same"
    "app/CMakeLists.txt|add_library(app STATIC shell.cpp)\ntarget_link_libraries(app PUBLIC pages sim)\nadd_executable(update_cid update_cid_main.cpp)|1|app/CMakeLists.txt:2: app (floor 7) links sim (floor 2)$rig"
    "tools/CMakeLists.txt|add_library(tools STATIC dlg.cpp)\nadd_executable(view_cid_example example/view_cid_example.cpp)\ntarget_link_libraries(view_cid_example PRIVATE tools pages sim app)|1|tools/CMakeLists.txt:3: tools (floor 6) links app (floor 7)"
    # A link however it is written: through a library of the top folder, in a
    # generator expression, through a variable.
    "tools/CMakeLists.txt|add_library(tools STATIC dlg.cpp)\ntarget_link_libraries(tools PRIVATE mastrel_core)|1|tools/CMakeLists.txt:2: tools (floor 6) links sim (floor 2)$rig"
    "CMakeLists.txt|add_library(mastrel_core INTERFACE)\ntarget_link_libraries(mastrel_core INTERFACE app)\nadd_executable(Mastrel app/main.cpp)\ntarget_link_libraries(tools PRIVATE mastrel_core)|1|CMakeLists.txt:4: tools (floor 6) links app (floor 7)"
    "tools/CMakeLists.txt|add_library(tools STATIC dlg.cpp)\ntarget_link_libraries(tools PRIVATE \$<BUILD_INTERFACE:sim>)|1|tools/CMakeLists.txt:2: tools (floor 6) links sim (floor 2)$rig"
    "tools/CMakeLists.txt|set(libs app)\nadd_library(tools STATIC dlg.cpp)\ntarget_link_libraries(tools PRIVATE \${libs})|1|tools/CMakeLists.txt:3: tools (floor 6) links \${libs}: a variable the check cannot read; name the libraries"
    # Nothing of Qt in the Qt-free libraries.
    "legacy_engine/update_cid_run.cpp|#include <QWidget>|1|legacy_engine/update_cid_run.cpp:1: legacy_engine (floor 6) includes <QWidget>: Qt; legacy_engine is Qt-free"
    "legacy_engine/CMakeLists.txt|add_library(legacy_engine STATIC a.cpp)\ntarget_link_libraries(legacy_engine PUBLIC engine Qt6::Widgets)|1|legacy_engine/CMakeLists.txt:2: legacy_engine (floor 6) links Qt6::Widgets: Qt; legacy_engine is Qt-free"
)

run_fixture_cases "$check" check-layers "${cases[@]}"
