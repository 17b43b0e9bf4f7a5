#!/usr/bin/env bash
# cmake/qt_free.cmake on small fixture projects, configured only (nothing is
# compiled): the clean project passes; each case makes one edit to it and its
# configure must fail listing exactly the libraries and chains given, or pass.
# Qt is a stand-in of imported targets made as Qt's package makes them.
# Usage: qt_free_test.sh <path to qt_free.cmake>
set -uo pipefail
module="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The floors of the tree in small: ui and settings each split into a Qt-free
# part and a Qt part, the engine on the Qt-free ones, the pages and controls
# on Qt. Qt is found in ui/ (its targets seen there only) and again at the top,
# as the tree does.
make_clean_tree() {
    local t="$1" dir
    mkdir -p "$t"/{platform,ui,settings,engine,legacy_engine,controls,app}
    mkdir -p "$t"/fakeqt/include/{QtCore,QtGui,QtWidgets}
    cat >"$t/fakeqt/qt.cmake" <<'CMAKE'
if(NOT TARGET Qt6::Core)
    set(_root ${CMAKE_CURRENT_LIST_DIR}/include)
    add_library(Qt6::Core INTERFACE IMPORTED)
    set_target_properties(Qt6::Core PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_root};${_root}/QtCore")
    add_library(Qt6::Gui INTERFACE IMPORTED)
    set_target_properties(Qt6::Gui PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_root}/QtGui"
                                              INTERFACE_LINK_LIBRARIES Qt6::Core)
    add_library(Qt6::Widgets INTERFACE IMPORTED)
    set_target_properties(Qt6::Widgets PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_root}/QtWidgets"
                                                  INTERFACE_LINK_LIBRARIES Qt6::Gui)
endif()
CMAKE
    cat >"$t/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(fixture LANGUAGES CXX)
include($module)
mastrel_qt_free(platform ui_core settings_core engine legacy_engine)
foreach(dir platform ui settings engine controls legacy_engine app)
    add_subdirectory(\${dir})
endforeach()
include(fakeqt/qt.cmake)
CMAKE
    printf 'add_library(platform STATIC platform.cpp)\ntarget_include_directories(platform PUBLIC ${PROJECT_SOURCE_DIR})\n' \
        >"$t/platform/CMakeLists.txt"
    printf 'include(${PROJECT_SOURCE_DIR}/fakeqt/qt.cmake)\nadd_library(ui_core STATIC prompter.cpp)\ntarget_link_libraries(ui_core PUBLIC platform)\nadd_library(ui STATIC dialog.cpp)\ntarget_link_libraries(ui PUBLIC ui_core Qt6::Widgets)\n' \
        >"$t/ui/CMakeLists.txt"
    printf 'add_library(settings_core STATIC config_file.cpp)\ntarget_link_libraries(settings_core PUBLIC platform ui_core)\nadd_library(settings STATIC parameter_page.cpp)\ntarget_link_libraries(settings PUBLIC settings_core ui)\n' \
        >"$t/settings/CMakeLists.txt"
    printf 'add_library(engine STATIC worker.cpp)\ntarget_link_libraries(engine PUBLIC settings_core platform)\n' \
        >"$t/engine/CMakeLists.txt"
    printf 'add_library(legacy_engine STATIC legacy_job.cpp)\ntarget_link_libraries(legacy_engine PUBLIC engine ui_core)\n' \
        >"$t/legacy_engine/CMakeLists.txt"
    printf 'add_library(controls STATIC report_list.cpp)\ntarget_link_libraries(controls PUBLIC ui)\n' \
        >"$t/controls/CMakeLists.txt"
    printf 'add_library(app STATIC shell.cpp)\ntarget_link_libraries(app PUBLIC legacy_engine settings controls)\nadd_executable(Mastrel main.cpp)\ntarget_link_libraries(Mastrel PRIVATE app)\n' \
        >"$t/app/CMakeLists.txt"
    for dir in platform ui settings engine legacy_engine controls app; do
        grep -oE '[a-z_]+\.cpp' "$t/$dir/CMakeLists.txt" | while read -r f; do : >"$t/$dir/$f"; done
    done
}

# A case: "what it shows|file|edit|want", the edit "+text" appended to the
# file, "^text" put before its first line, "s/.../.../" a sed edit. <tree>
# stands for the project's folder. want: the lines the refusal lists, "; "
# between them, or "pass".
q='Qt6::Widgets'
cases=(
    "clean|||pass"
    # Links, however written.
    "the dialogs' library linked|engine/CMakeLists.txt|+target_link_libraries(engine PUBLIC settings)|engine reaches Qt: engine -> settings -> ui -> $q; legacy_engine reaches Qt: legacy_engine -> engine -> settings -> ui -> $q"
    "Qt linked where it is found|legacy_engine/CMakeLists.txt|+include(\${PROJECT_SOURCE_DIR}/fakeqt/qt.cmake)\ntarget_link_libraries(legacy_engine PRIVATE Qt6::Core)|legacy_engine reaches Qt: legacy_engine -> Qt6::Core"
    "from another folder|app/CMakeLists.txt|+target_link_libraries(engine PRIVATE controls)|engine reaches Qt: engine -> controls -> ui -> $q; legacy_engine reaches Qt: legacy_engine -> engine -> controls -> ui -> $q"
    "Qt named from a folder that does not see it|engine/CMakeLists.txt|+target_link_libraries(engine PRIVATE Qt6::Gui)|engine reaches Qt: engine -> Qt6::Gui; legacy_engine reaches Qt: legacy_engine -> engine -> Qt6::Gui"
    "link_libraries of the folder|legacy_engine/CMakeLists.txt|^link_libraries(ui)|legacy_engine reaches Qt: legacy_engine -> ui -> $q"
    "LINK_LIBRARIES set directly|CMakeLists.txt|+set_property(TARGET legacy_engine APPEND PROPERTY LINK_LIBRARIES settings)|legacy_engine reaches Qt: legacy_engine -> settings -> ui -> $q"
    "INTERFACE_LINK_LIBRARIES set directly|CMakeLists.txt|+set_property(TARGET settings_core APPEND PROPERTY INTERFACE_LINK_LIBRARIES controls)|settings_core reaches Qt: settings_core -> controls -> ui -> $q; engine reaches Qt: engine -> settings_core -> controls -> ui -> $q; legacy_engine reaches Qt: legacy_engine -> engine -> settings_core -> controls -> ui -> $q"
    "a generator expression|legacy_engine/CMakeLists.txt|+target_link_libraries(legacy_engine PRIVATE \$<\$<CONFIG:Debug>:controls>)|legacy_engine reaches Qt: legacy_engine -> controls -> ui -> $q"
    "through a library of ours not declared|legacy_engine/CMakeLists.txt|+add_library(legacy_helpers STATIC worker.cpp)\ntarget_link_libraries(legacy_helpers PRIVATE settings)\ntarget_link_libraries(legacy_engine PRIVATE legacy_helpers)|legacy_engine reaches Qt: legacy_engine -> legacy_helpers -> settings -> ui -> $q"
    "an alias|ui/CMakeLists.txt|+add_library(mastrel::ui ALIAS ui)\ntarget_link_libraries(ui_core PUBLIC mastrel::ui)|ui_core reaches Qt: ui_core -> mastrel::ui -> ui -> $q; settings_core reaches Qt: settings_core -> ui_core -> mastrel::ui -> ui -> $q; engine reaches Qt: engine -> settings_core -> ui_core -> mastrel::ui -> ui -> $q; legacy_engine reaches Qt: legacy_engine -> engine -> settings_core -> ui_core -> mastrel::ui -> ui -> $q"
    "a Qt library file|engine/CMakeLists.txt|+target_link_libraries(engine PRIVATE -lQt6Widgets)|engine reaches Qt: engine -> -lQt6Widgets (a Qt library); legacy_engine reaches Qt: legacy_engine -> engine -> -lQt6Widgets (a Qt library)"
    "a Qt library by path in the link options|legacy_engine/CMakeLists.txt|+target_link_options(legacy_engine PUBLIC /usr/lib/libQt6Core.so.6)|legacy_engine reaches Qt: legacy_engine -> /usr/lib/libQt6Core.so.6 (a Qt library)"
    "a call deferred after the declaration|CMakeLists.txt|+cmake_language(DEFER CALL target_link_libraries legacy_engine PRIVATE ui)|legacy_engine reaches Qt: legacy_engine -> ui -> $q"
    "a precompiled header reused from a Qt library|legacy_engine/CMakeLists.txt|+target_precompile_headers(legacy_engine REUSE_FROM settings)|legacy_engine reaches Qt: legacy_engine -> settings -> ui -> $q"
    "objects of a Qt library among the sources|legacy_engine/CMakeLists.txt|+target_sources(legacy_engine PRIVATE \$<TARGET_OBJECTS:controls>)|legacy_engine reaches Qt: legacy_engine -> controls -> ui -> $q"
    "a cycle of static libraries|legacy_engine/CMakeLists.txt|^add_library(cyc_a STATIC legacy_job.cpp)\nadd_library(cyc_b STATIC legacy_job.cpp)\ntarget_link_libraries(cyc_a PRIVATE cyc_b ui)\ntarget_link_libraries(cyc_b PRIVATE cyc_a)\nlink_libraries(cyc_b)|legacy_engine reaches Qt: legacy_engine -> cyc_b -> cyc_a -> ui -> $q"
    "an imported wrapper of Qt|ui/CMakeLists.txt|+add_library(Vendor::Widgets INTERFACE IMPORTED GLOBAL)\ntarget_link_libraries(Vendor::Widgets INTERFACE Qt6::Widgets)\ntarget_link_libraries(platform PRIVATE Vendor::Widgets)|platform reaches Qt: platform -> Vendor::Widgets -> $q; ui_core reaches Qt: ui_core -> platform -> Vendor::Widgets -> $q; settings_core reaches Qt: settings_core -> platform -> Vendor::Widgets -> $q; engine reaches Qt: engine -> settings_core -> platform -> Vendor::Widgets -> $q; legacy_engine reaches Qt: legacy_engine -> engine -> settings_core -> platform -> Vendor::Widgets -> $q"
    "an imported target the check cannot see|legacy_engine/CMakeLists.txt|+add_library(Vendor::Lib INTERFACE IMPORTED)\ntarget_link_libraries(legacy_engine PRIVATE Vendor::Lib)|legacy_engine reaches Qt: legacy_engine -> Vendor::Lib (an imported target the top folder cannot see: import it GLOBAL)"
    "an imported target it can see|legacy_engine/CMakeLists.txt|+add_library(Vendor::Lib INTERFACE IMPORTED GLOBAL)\ntarget_link_libraries(legacy_engine PRIVATE Vendor::Lib)|pass"
    # Include folders, however added.
    "Qt's include folder, by target|legacy_engine/CMakeLists.txt|+target_include_directories(legacy_engine PRIVATE \${PROJECT_SOURCE_DIR}/fakeqt/include/QtCore)|legacy_engine reaches Qt: legacy_engine -> include folder <tree>/fakeqt/include/QtCore (Qt's)"
    "Qt's include folder, for the folder|legacy_engine/CMakeLists.txt|^include_directories(../fakeqt/include)|legacy_engine reaches Qt: legacy_engine -> include folder <tree>/fakeqt/include (Qt's)"
    "Qt's include folder, by the property|CMakeLists.txt|+set_property(TARGET legacy_engine APPEND PROPERTY INCLUDE_DIRECTORIES \${PROJECT_SOURCE_DIR}/fakeqt/include/QtWidgets/)|legacy_engine reaches Qt: legacy_engine -> include folder <tree>/fakeqt/include/QtWidgets (Qt's)"
    "Qt's include folder passed on by a library it links|platform/CMakeLists.txt|+target_include_directories(platform INTERFACE \${PROJECT_SOURCE_DIR}/fakeqt/include)|platform reaches Qt: platform -> include folder <tree>/fakeqt/include (Qt's); ui_core reaches Qt: ui_core -> platform -> include folder <tree>/fakeqt/include (Qt's); settings_core reaches Qt: settings_core -> platform -> include folder <tree>/fakeqt/include (Qt's); engine reaches Qt: engine -> settings_core -> platform -> include folder <tree>/fakeqt/include (Qt's); legacy_engine reaches Qt: legacy_engine -> engine -> settings_core -> platform -> include folder <tree>/fakeqt/include (Qt's)"
    "a Qt library's include folder by a generator expression|legacy_engine/CMakeLists.txt|+target_include_directories(legacy_engine PRIVATE \$<TARGET_PROPERTY:ui,INTERFACE_INCLUDE_DIRECTORIES>)|legacy_engine reaches Qt: legacy_engine -> ui -> $q"
    "the folder of a Qt floor|legacy_engine/CMakeLists.txt|+target_include_directories(legacy_engine PRIVATE ../controls)|legacy_engine reaches Qt: legacy_engine -> include folder <tree>/controls (the folder of controls: controls -> ui -> $q)"
    "Qt's include folder as a compile option|legacy_engine/CMakeLists.txt|+target_compile_options(legacy_engine PRIVATE -isystem \${PROJECT_SOURCE_DIR}/fakeqt/include)|legacy_engine reaches Qt: legacy_engine -> include folder <tree>/fakeqt/include (Qt's)"
    "Qt's include folder in the folder's compiler flags|legacy_engine/CMakeLists.txt|^string(APPEND CMAKE_CXX_FLAGS_DEBUG \" -isystem \${PROJECT_SOURCE_DIR}/fakeqt/include/QtGui\")|legacy_engine reaches Qt: legacy_engine -> CMAKE_CXX_FLAGS_DEBUG of its folder -> include folder <tree>/fakeqt/include/QtGui (Qt's)"
    "Qt's include folder on one source|legacy_engine/CMakeLists.txt|+set_source_files_properties(legacy_job.cpp PROPERTIES INCLUDE_DIRECTORIES \${PROJECT_SOURCE_DIR}/fakeqt/include)|legacy_engine reaches Qt: legacy_engine -> its source legacy_job.cpp -> include folder <tree>/fakeqt/include (Qt's)"
    "Qt's include folder in the library's COMPILE_FLAGS|legacy_engine/CMakeLists.txt|+set_target_properties(legacy_engine PROPERTIES COMPILE_FLAGS \"-O2 -isystem \${PROJECT_SOURCE_DIR}/fakeqt/include\")|legacy_engine reaches Qt: legacy_engine -> include folder <tree>/fakeqt/include (Qt's)"
    "Qt's include folder in one source's COMPILE_FLAGS|legacy_engine/CMakeLists.txt|+set_source_files_properties(legacy_job.cpp PROPERTIES COMPILE_FLAGS \"-I\${PROJECT_SOURCE_DIR}/fakeqt/include/QtCore\")|legacy_engine reaches Qt: legacy_engine -> its source legacy_job.cpp -> include folder <tree>/fakeqt/include/QtCore (Qt's)"
    "a folder the two parts share is no Qt floor|legacy_engine/CMakeLists.txt|+target_include_directories(legacy_engine PRIVATE ../settings ../ui)|pass"
    # The declaration.
    "a declared name that is no library|CMakeLists.txt|s/ legacy_engine)/ legacy_engine legacy_engin)/|legacy_engin is no library of ours"
    "a second declaration|CMakeLists.txt|+mastrel_qt_free(controls)|mastrel_qt_free: the Qt-free libraries are declared once, in one list"
)

# The lines of the refusal (the libraries and chains), "; " between them;
# "pass" for a configure that passed; else what it printed.
refusal() {
    local out="$1" rc="$2" tree="$3"
    if [ "$rc" -eq 0 ]; then
        echo pass
        return
    fi
    # The module's own errors say one line; the check's list follows its heading.
    awk -v tree="$tree" '
        /^CMake Error/ { error = 1; next }
        error && /Libraries declared Qt-free/ { listing = 1; next }
        error && listing && /^    [^ ]/ {
            sub(/^ +/, "")
            while ((at = index($0, tree)) > 0) $0 = substr($0, 1, at - 1) "<tree>" substr($0, at + length(tree))
            lines = lines (lines ? "; " : "") $0
            next
        }
        error && !listing && /^  [^ ]/ { sub(/^ +/, ""); lines = $0; exit }
        END { print (lines == "" ? "no refusal" : lines) }' <<<"$out"
}

# One case: its tree, its edit, its configure; prints FAIL lines when it fails.
run_case() {
    local label="$1" file="$2" edit="$3" want="$4" tree="$5" out rc got
    make_clean_tree "$tree"
    case "$edit" in
        "") ;;
        s/*) sed -i "$edit" "$tree/$file" ;;
        ^*) printf '%b\n' "${edit#^}" | cat - "$tree/$file" >"$tree/$file.new" && mv "$tree/$file.new" "$tree/$file" ;;
        +*) printf '%b\n' "${edit#+}" >>"$tree/$file" ;;
    esac
    out="$(cmake -S "$tree" -B "$tree/build" 2>&1)"
    rc=$?
    got="$(refusal "$out" "$rc" "$tree")"
    [ "$got" = "$want" ] && return
    echo "FAIL: $label: exit $rc"
    echo "  got:  $got"
    echo "  want: $want"
    [ "$got" = "no refusal" ] && printf '%s\n' "$out" | sed 's/^/  | /'
}

# Most of a configure is CMake setting up the compiler: four cases at a time.
i=0
for c in "${cases[@]}"; do
    IFS='|' read -r label file edit want <<<"$c"
    [ "$i" -lt 4 ] || wait -n
    run_case "$label" "$file" "$edit" "$want" "$work/tree$i" >"$work/result$i" &
    i=$((i + 1))
done
wait
cat "$work"/result*
if [ -n "$(cat "$work"/result*)" ]; then
    exit 1
fi
echo "qt_free: all ${#cases[@]} cases pass"
