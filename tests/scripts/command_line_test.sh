#!/usr/bin/env bash
# The tools follow the conventions of a command line: --help prints the usage
# and exits 0, a bad argument is refused before any work with a message and a
# non-zero exit, and a run that did nothing says so where errors go.
# Usage: command_line_test.sh <handler-demo> <mastrel-update-cid> <mastrel-kit>
#            <mastrel-fixture> <mastrel-handler-host> <mastrel-mes-client> <Mastrel>
set -uo pipefail
# What a caller's environment sets for its own builds is not what this test runs.
unset MASTREL_JOBS MASTREL_BUILD_TARGETS MASTREL_TEST_SUITES MASTREL_SANITIZE MASTREL_CMAKE_ARGS
handler_demo="$1"
update_cid="$2"
kit="$3"
fixture="$4"
handler_host="$5"
mes_client="$6"
mastrel="$7"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# expect NAME STATUS OUT_REGEX ERR_REGEX -- COMMAND...: the exit status, and a
# line of standard output and of standard error that match (empty: anything).
expect() {
    local name="$1" status="$2" out_re="$3" err_re="$4"
    shift 5
    "$@" >"$work/out" 2>"$work/err" </dev/null
    local got=$?
    if [ "$got" -ne "$status" ]; then
        fail "$name: exit $got, expected $status"
        sed 's/^/    out: /' "$work/out"
        sed 's/^/    err: /' "$work/err"
        return
    fi
    if [ -n "$out_re" ] && ! grep -Eq -e "$out_re" "$work/out"; then
        fail "$name: no output line matching '$out_re'"
        sed 's/^/    out: /' "$work/out"
    fi
    if [ -n "$err_re" ] && ! grep -Eq -e "$err_re" "$work/err"; then
        fail "$name: no error line matching '$err_re'"
        sed 's/^/    err: /' "$work/err"
    fi
}

# --- scripts/handler-demo, in a copy of the tree whose build only leaves a mark,
# so that a refusal is seen to come before anything is built.
tree="$work/tree"
mkdir -p "$tree/scripts"
cp "$handler_demo" "$tree/scripts/handler-demo"
printf '#!/usr/bin/env bash\ntouch "%s/built"\nexit 3\n' "$work" >"$tree/scripts/build"
chmod +x "$tree/scripts/build" "$tree/scripts/handler-demo"
expect "handler-demo --help" 0 '^usage: scripts/handler-demo \[PORT_LIST\]' '' -- \
    "$tree/scripts/handler-demo" --help
expect "handler-demo 1111 --help" 0 '^usage: scripts/handler-demo \[PORT_LIST\]' '' -- \
    "$tree/scripts/handler-demo" 1111 --help
# The lists the demo and the handler host both refuse, by one rule.
bad_port_lists=(12 abc 11111111111111111 "1 1" 1x -1 "")
for list in "${bad_port_lists[@]}"; do
    expect "handler-demo '$list'" 2 '' "port list '$list' is not up to 16 digits of 0 and 1" -- \
        "$tree/scripts/handler-demo" "$list"
done
expect "handler-demo with two lists" 2 '' '^usage:' -- "$tree/scripts/handler-demo" 1 0
[ -e "$work/built" ] && fail "handler-demo built before it refused its arguments"
# A good list goes on to the build (which here only leaves its mark).
expect "handler-demo 0101" 3 '' '' -- "$tree/scripts/handler-demo" 0101
[ -e "$work/built" ] || fail "handler-demo 0101 did not go on to the build"

# --- mastrel-update-cid
expect "mastrel-update-cid --help" 0 '^usage: mastrel-update-cid <program folder>' '' -- \
    "$update_cid" --help
expect "mastrel-update-cid --fast" 2 '' 'unknown argument --fast' -- "$update_cid" kit --fast
legacy="$work/legacy"
"$kit" "$legacy" --legacy >/dev/null || fail "mastrel-kit --legacy"
# A rig whose one disk has no controller: the scan finds no drive and START is refused.
printf '[Drive0]\r\nSectors=1000000\r\n' >"$work/plain-rig.ini"
expect "mastrel-update-cid with no drive" 255 '' '^mastrel-update-cid: no port ran' -- \
    env QT_QPA_PLATFORM=offscreen "$update_cid" "$legacy" --rig "$work/plain-rig.ini" \
    --start --close

# --- mastrel-update-cid: what it refuses before a run, and a folder it cannot open
# A window that would wait for a run nothing starts is refused.
expect "mastrel-update-cid --close without a run" 2 '' \
    '^mastrel-update-cid: --close needs --start or --auto' -- "$update_cid" "$legacy" --close
grep -q '^usage: mastrel-update-cid' "$work/err" || fail "--close without a run: no usage"
expect "mastrel-update-cid with an empty folder name" 2 '' '^usage: mastrel-update-cid' -- \
    "$update_cid" "" --start --close
expect "mastrel-update-cid -x as the folder" 2 '' 'unknown argument -x' -- \
    "$update_cid" -x --start --close
# A folder that is not there, or holds no settings, is named beside the package refusal.
mkdir -p "$work/empty"
for folder in "$work/nowhere" "$work/empty"; do
    if [ -d "$folder" ]; then
        what="The settings file $folder/VUV_IR/Setting.set is missing."
    else
        what="The program folder $folder is missing."
    fi
    expect "mastrel-update-cid on $(basename "$folder")" 255 '' "^\[ERROR\] $what\$" -- \
        env QT_QPA_PLATFORM=offscreen "$update_cid" "$folder" --start --close
    grep -q "^This package is not VX7081EN's package, please check it.\$" "$work/err" ||
        fail "mastrel-update-cid on $(basename "$folder"): the package refusal is not beside it"
done
[ -e "$work/nowhere" ] && fail "mastrel-update-cid made the missing folder"

# --- a rig file the loader cannot read: refused with its file and line before a drive is touched
printf '[Drive0]\r\nController=VX7081\r\n[Drvie1]\r\nController=VX7081\r\n' >"$work/misspelt-rig.ini"
expect "mastrel-update-cid with a misspelt rig section" 2 '' \
    'misspelt-rig\.ini line 3: \[Drvie1\] is not a section of a rig file' -- \
    env QT_QPA_PLATFORM=offscreen "$update_cid" "$legacy" --rig "$work/misspelt-rig.ini" \
    --start --close

# --- mastrel-kit
expect "mastrel-kit --help" 0 '^usage: mastrel-kit <program folder>' '' -- "$kit" --help
expect "mastrel-kit with no folder" 2 '' '^usage:' -- "$kit"
expect "mastrel-kit --com 3" 0 '^Fixture link: COM3' '' -- "$kit" "$work/com" --com 3
tr -d '\r' <"$work/com/default.ini" | grep -qx 'ENABLECOMPORT=1' ||
    fail "--com 3 did not turn the link on"
tr -d '\r' <"$work/com/default.ini" | grep -qx 'COMPORTIDX=2' ||
    fail "--com 3 did not choose COM3 (index 2)"
for com in 0 21 x; do
    expect "mastrel-kit --com $com" 2 '' "--com $com: a COM port from 1 to 20" -- \
        "$kit" "$work/com-$com" --com "$com"
    [ -e "$work/com-$com" ] && fail "mastrel-kit --com $com wrote a folder"
done
# A folder a program has run in keeps its counter and its reports.
used="$work/used"
"$kit" "$used" >/dev/null || fail "mastrel-kit on a new folder"
mkdir -p "$used/Log file/2026-12-15"
echo "SN VX0000000001 PASS" >"$used/Log file/2026-12-15/report.txt"
echo "changed" >>"$used/default.ini"
before="$(cat "$used/default.ini")"
expect "mastrel-kit over reports" 1 '' "already holds a program folder's reports" -- \
    "$kit" "$used" --rigs
[ "$(cat "$used/default.ini")" = "$before" ] || fail "mastrel-kit over reports rewrote default.ini"
[ -e "$used/rig-healthy.ini" ] && fail "mastrel-kit over reports wrote its rigs"
# An empty "Log file/" holds nothing to keep.
rm -rf "$used/Log file"/*
expect "mastrel-kit over an empty Log file" 0 '^Kit written' '' -- "$kit" "$used"
# A folder name that is empty (an unset variable) or looks like an option, an
# unknown option, an extra word, an option-looking value: the usage, nothing written.
mkdir -p "$work/cwd"
for args in "''" "'' --rigs" "--rigs" "'$work/k1' --rig" "'$work/k1' extra" \
    "'$work/k1' --com --rigs" "'$work/k1' --com"; do
    eval "set -- $args"
    expect "mastrel-kit $args" 2 '' '^usage: mastrel-kit' -- \
        bash -c 'cd "$1" && shift && exec "$@"' _ "$work/cwd" "$kit" "$@"
done
expect "mastrel-kit ''" 2 '' "^mastrel-kit: the program folder's name is empty" -- "$kit" ""
# The file system's root, as "$DIR/" gives it with DIR unset: refused as the
# empty name is. Run as nobody when the test runs as root, so that a kit that
# took it could not write there.
as_nobody=()
if [ "$(id -u)" -eq 0 ]; then
    as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    "${as_nobody[@]}" "$kit" --help >/dev/null 2>&1 || as_nobody=()
fi
if [ "$(id -u)" -ne 0 ] || [ ${#as_nobody[@]} -ne 0 ]; then
    for root_folder in / // /tmp/..; do
        expect "mastrel-kit $root_folder" 2 '' "^mastrel-kit: $root_folder is the file system's root" -- \
            "${as_nobody[@]}" "$kit" "$root_folder" --rigs
        grep -q '^usage: mastrel-kit' "$work/err" || fail "mastrel-kit $root_folder: no usage"
    done
else
    echo "note: mastrel-kit / not run (root, and nobody cannot run $kit)"
fi
expect "mastrel-kit k1 --rig" 2 '' '^mastrel-kit: unknown argument --rig' -- "$kit" "$work/k1" --rig
[ -e "$work/k1" ] && fail "a refused mastrel-kit wrote its folder"
[ -n "$(ls -A "$work/cwd")" ] && fail "a refused mastrel-kit wrote into the current folder"

# --- mastrel-fixture: everything is refused before the line is opened (no
# MASTREL_COM line on standard output) and before any text is sent.
expect "mastrel-fixture --help" 0 '^usage: mastrel-fixture \[--com N\] \[--gap MS\]' '' -- \
    "$fixture" --help
for com in x 0 21 -1 3x "" --gap; do
    expect "mastrel-fixture --com '$com'" 2 '' "--com $com: a COM port from 1 to 20" -- \
        "$fixture" --com "$com" START_TEST
    grep -q MASTREL_COM "$work/out" && fail "mastrel-fixture --com '$com' opened the line"
done
for gap in x -5 60001 "" --com; do
    expect "mastrel-fixture --gap '$gap'" 2 '' "--gap $gap: a gap from 0 to 60000 ms" -- \
        "$fixture" --gap "$gap" START_TEST
done
# An option at the end without its value is told as such.
for option in --com --gap; do
    expect "mastrel-fixture START_TEST $option" 2 '' "^mastrel-fixture: $option needs a value" -- \
        "$fixture" START_TEST "$option"
done
expect "mastrel-kit k1 --com" 2 '' '^mastrel-kit: --com needs a COM port number' -- \
    "$kit" "$work/k1" --com
# A mistyped option, before or after the texts, and an empty text.
for args in "--coom 3 START_TEST" "START_TEST --gapp 10" "-x" "START_TEST ''"; do
    eval "set -- $args"
    expect "mastrel-fixture $args" 2 '' '^usage: mastrel-fixture' -- "$fixture" "$@"
    [ -s "$work/out" ] && fail "mastrel-fixture $args opened the line or sent a text"
done
# Good values: the variable and the index the kit's --com 3 writes (COMPORTIDX=2).
expect "mastrel-fixture --com 3" 0 '^MASTREL_COM3=/dev/' '' -- \
    "$fixture" --com 3 --gap 0
grep -q 'COMPORTIDX=2 ' "$work/out" || fail "mastrel-fixture --com 3 did not advise COMPORTIDX=2"
expect "mastrel-fixture sends its texts" 0 '^-> START_TEST$' '' -- \
    "$fixture" --gap 0 '@LOT0001+' START_TEST

# --- mastrel-handler-host: refused before it listens.
expect "mastrel-handler-host --help" 0 '^usage: mastrel-handler-host' '' -- "$handler_host" --help
for list in "${bad_port_lists[@]}"; do
    expect "mastrel-handler-host --ports '$list'" 2 '' \
        "port list '$list' is not up to 16 digits of 0 and 1" -- "$handler_host" --ports "$list"
done
for args in "--port abc" "--port 65536" "--port -1" "--wait 0" "--wait x" \
    "--time-out-after 86401" "--time-out-after ''" "--listen ''" "--listen --port" "--ports" \
    "--prots 1" "extra" "--ports 1 extra"; do
    eval "set -- $args"
    expect "mastrel-handler-host $args" 2 '' '^usage: mastrel-handler-host' -- \
        "$handler_host" "$@"
    grep -q listening "$work/out" && fail "mastrel-handler-host $args listened"
done

# --- mastrel-mes-client (MIDShell): the question is read before its settings
# (none lie beside the built program), so a bad one is told as such.
expect "mastrel-mes-client --help" 0 '^usage: MIDShell \{name=GET_WWN\}' '' -- "$mes_client" --help
for args in "" "{name=GET_WWN}" "{name=GET_WWN} {value=SN:1@IP:h} extra" \
    "--name {value=SN:1@IP:h}" "{name=GET_WWN} ''" "{name=GET_WWN} {value=SN:@IP:h}"; do
    eval "set -- $args"
    expect "mastrel-mes-client $args" 2 '' '^usage: MIDShell' -- "$mes_client" "$@"
done
# A good question goes on to the settings, which the built program has none of.
expect "mastrel-mes-client without its settings" 1 '' 'no \[SERVER\] LOGPATH' -- \
    "$mes_client" '{name=GET_WWN}' '{value=SN:1@IP:h}'

# --- Mastrel: nothing (the window) or an output folder and a configuration.
home="$work/mastrel-home"
mkdir -p "$home"
expect "Mastrel --help" 0 'OUTPUT_FOLDER CONFIG_FILE' '' -- env MASTREL_HOME="$home" "$mastrel" --help
for args in "a b c" "out" "out FullProduction.ini extra" "--out FullProduction.ini" "out -x" \
    "'' FullProduction.ini"; do
    eval "set -- $args"
    expect "Mastrel $args" 2 '' '^Usage: .*OUTPUT_FOLDER CONFIG_FILE' -- \
        env MASTREL_HOME="$home" QT_QPA_PLATFORM=offscreen "$mastrel" "$@"
    grep -q 'Hello to Generate' "$work/out" && fail "Mastrel $args began a build"
done
[ -n "$(ls -A "$home")" ] && fail "a refused Mastrel wrote into its program folder"

# --- The scripts of scripts/ and .ci/run: --help prints the usage on standard
# output and exits 0, a bad command line (an option or an empty word where a
# path belongs, a word nobody takes) exits 2 with the usage on standard error;
# both before anything is installed or built and without leaving a file in the
# current folder. They run in a copy of the tree whose tools only leave marks.
root="$(cd "$(dirname "$handler_demo")/.." && pwd)"
copy="$work/script-tree"
mkdir -p "$copy/.ci" "$work/marks" "$work/tools" "$work/cwd"
cp -r "$root/scripts" "$copy/scripts"
cp "$root/.ci/run" "$copy/.ci/run"
for tool in cmake ctest ninja apt-get sudo dpkg-query xvfb-run convert import timeout; do
    printf '#!/bin/sh\ntouch "%s/marks/%s"\nexit 3\n' "$work" "$tool" >"$work/tools/$tool"
    chmod +x "$work/tools/$tool"
done
scripts=()
for path in "$copy"/scripts/*; do
    name="${path#"$copy"/}"
    [ -x "$path" ] || [[ "$path" == *.py ]] || continue
    scripts+=("$name")
done
scripts+=(.ci/run)
declare -A refusals=()

# in_copy NAME ARGS...: the script NAME of the copy, from an empty folder of
# its own, with the marking tools first on the path.
in_copy() {
    local name="$1" here="$work/cwd"
    shift
    local run=("$copy/$name")
    [[ "$name" == *.py ]] && run=(python3 "$copy/$name")
    env -C "$here" PATH="$work/tools:$PATH" "${copy_env[@]}" "${run[@]}" "$@"
}
copy_env=()
# untouched WHAT: nothing ran, built or was left behind.
untouched() {
    local left
    left=$(shopt -s nullglob dotglob && echo "$work"/cwd/* "$work"/marks/*)
    if [ -n "$left" ]; then
        fail "$1 left or ran: $left"
        rm -rf "$work"/cwd/* "$work"/cwd/.[!.]* "$work"/marks/*
    fi
    if [ -e "$copy/build" ]; then
        fail "$1 made a build folder"
        rm -rf "$copy/build"
    fi
}
# refused NAME ARGS...: exit 2 with the usage on standard error, nothing done.
refused() {
    local name="$1"
    shift
    expect "$name $*" 2 '' '^usage: ' -- in_copy "$name" "$@"
    [ -s "$work/out" ] && fail "$name $*: wrote to standard output"
    untouched "$name $*"
    refusals["$name"]=1
}

for name in "${scripts[@]}"; do
    expect "$name --help" 0 "^usage: (scripts/)?${name#scripts/}( |\$)" '' -- in_copy "$name" --help
    untouched "$name --help"
done
# The scripts whose only word is an optional output path or folder (they
# share the one reader of words: its empty and extra words are seen once).
for name in "${scripts[@]}"; do
    case "$name" in
        scripts/screenshot-main-window | scripts/screenshot-dialog) ;;
        scripts/screenshot-* | scripts/readme-pictures | scripts/check-keys)
            refused "$name" --out
            ;;
    esac
done
# A folder where a picture's file belongs, or a file where the folder of the
# pictures belongs: said, and refused before anything is built (a picture
# "taken" into a folder was never made).
for name in "${scripts[@]}"; do
    case "$name" in
        scripts/screenshot-debug | scripts/screenshot-debug-children | \
            scripts/screenshot-page-slots | scripts/screenshot-qc-pages | scripts/readme-pictures)
            refused "$name" "$copy/scripts/build"
            grep -q "'$copy/scripts/build' is not a folder" "$work/err" ||
                fail "$name given a file for its folder: $(head -1 "$work/err")"
            ;;
        scripts/screenshot-*)
            words=("$copy/scripts")
            [ "$name" = scripts/screenshot-dialog ] && words=(NAME "$copy/scripts")
            refused "$name" "${words[@]}"
            grep -q "'$copy/scripts' is a folder" "$work/err" ||
                fail "$name given a folder for its picture: $(head -1 "$work/err")"
            ;;
    esac
done
refused scripts/screenshot-about "$work/cwd/pictures/"
refused scripts/screenshot-about ""
refused scripts/screenshot-about first second
refused scripts/check-keys ""
refused scripts/screenshot-main-window --mid-run --out
refused scripts/screenshot-main-window --mid-run=soon
refused scripts/screenshot-main-window out.png --mid-run extra
refused scripts/screenshot-parameter-page --unlock --out
refused scripts/screenshot-test-page --notices ""
refused scripts/screenshot-dialog
refused scripts/screenshot-dialog --list extra
refused scripts/screenshot-dialog NAME --out
refused scripts/screenshot-dialog NAME out.png --config
refused scripts/screenshot-dialog NAME out.png --config --list
for name in scripts/check-layers scripts/check-map scripts/check-page-drives; do
    refused "$name" --out
    refused "$name" . extra
done
refused scripts/handler-demo --out
refused scripts/handler-demo 1111 extra
refused scripts/build --out
refused scripts/build ""
refused scripts/build build extra
refused scripts/demo --faulty anything
refused scripts/demo --slow
refused scripts/update-cid --faulty --fast
refused scripts/update-cid --close later
for name in scripts/test scripts/perf-run scripts/perf-handler scripts/setup-deps \
    scripts/check-format .ci/run; do
    refused "$name" --out
    refused "$name" anything
done
refused scripts/perf_handler.py build --folder 50124
refused scripts/perf_handler.py build "" 50124
# The job count is a whole number, refused before any work.
for case in build:0 build:2x build:99999 test:x update-cid:-1; do
    jobs="${case#*:}"
    name="scripts/${case%%:*}"
    copy_env=(MASTREL_JOBS="$jobs")
    expect "MASTREL_JOBS=$jobs $name" 2 '' "MASTREL_JOBS='$jobs': a whole number of jobs from 1" -- \
        in_copy "$name"
    untouched "MASTREL_JOBS=$jobs $name"
done
copy_env=()
for name in "${scripts[@]}"; do
    [ -n "${refusals[$name]:-}" ] || fail "$name: no case of a bad command line"
done
# A good command line goes on to the work: here the first tool it runs only
# leaves its mark and fails (exit 3).
accepted() {
    expect "$*" 3 '' '' -- in_copy "$@"
    [ -n "$(shopt -s nullglob && echo "$work"/marks/*)" ] || fail "$*: ran no tool"
    rm -rf "$work"/marks/* "$work"/cwd/* "$copy/build"
}
accepted scripts/screenshot-main-window --mid-run
accepted scripts/screenshot-main-window --mid-run=5 out.png
accepted scripts/screenshot-dialog --list
accepted scripts/screenshot-dialog NAME --config Sample out.png
accepted scripts/screenshot-test-page --notices
accepted scripts/demo --faulty
accepted scripts/update-cid --faulty --one-by-one --close
accepted scripts/build build -DMASTREL_WERROR=OFF -D MASTREL_BUILD_BENCH=OFF

# --- A filtered test run leaves no mark on the build folder and runs only the
# suites asked for; MASTREL_JOBS reaches the build and ctest. The tree's own
# sources (linked) are configured for real in a folder of the test's; the
# compile and the test run are only recorded.
tree="$work/configure-tree"
mkdir -p "$tree" "$work/recording"
for entry in "$root"/* "$root"/.clang-format; do
    case "${entry##*/}" in build* | scripts) ;; *) ln -s "$entry" "$tree/" ;; esac
done
cp -r "$root/scripts" "$tree/scripts"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup-deps"
printf '#!/bin/sh\ncase " $* " in *" --build "*) echo "$*" >>"%s"; exit 0 ;; esac\nexec "%s" "$@"\n' \
    "$work/builds" "$(command -v cmake)" >"$work/recording/cmake"
# ctest -N (the count of the tests a selection picks) answers RECORDED_TESTS.
printf '#!/bin/sh\ncase " $* " in *" -N "*) echo "Total Tests: ${RECORDED_TESTS-1}"; exit 0 ;; esac\necho "$*" >>"%s"\n' \
    "$work/ctests" >"$work/recording/ctest"
chmod +x "$work/recording/cmake" "$work/recording/ctest"
cached() { sed -n "s/^$1:[A-Z]*=//p" "$tree/build/CMakeCache.txt"; }
PATH="$work/recording:$PATH" MASTREL_TEST_SUITES='kit_tests' MASTREL_JOBS=3 \
    "$tree/scripts/test" >"$work/out" 2>&1 || fail "a filtered scripts/test: $(tail -3 "$work/out")"
[ "$(cached MASTREL_TEST_SUITES)" = kit_tests ] || fail "the filtered run did not configure kit_tests"
grep -q -- '--target kit_tests -j 3 ' "$work/builds" ||
    fail "the filtered run's build: $(cat "$work/builds")"
[ "$(cat "$work/ctests")" = "--test-dir $tree/build --output-on-failure --no-tests=error -j 3 -L ^(kit_tests)\$" ] ||
    fail "the filtered run's tests: $(cat "$work/ctests")"
: >"$work/builds"
PATH="$work/recording:$PATH" "$tree/scripts/build" >"$work/out" 2>&1 ||
    fail "a plain scripts/build: $(tail -3 "$work/out")"
[ -z "$(cached MASTREL_TEST_SUITES)" ] || fail "a plain build kept the filter $(cached MASTREL_TEST_SUITES)"
[ "$(cached MASTREL_BUILD_BENCH)" = ON ] || fail "a plain build left the benchmarks out"
[ "$(cat "$work/builds")" = "--build $tree/build -- -k 0" ] ||
    fail "a plain build's build: $(cat "$work/builds")"

# --- A filter that picks nothing fails, naming the entry, before anything is
# built (a mistyped or renamed suite, a regex no test's name matches) or
# before any test runs (no test as ctest has them).
# Each case: the filter | what standard error says.
for case in "kit_test|no test suite is named 'kit_test'" \
    "kit_tests;sim_pakage_tests|no test suite is named 'sim_pakage_tests'" \
    "kit_tests:^KitProgramTest\.;tool_tests|no test suite is named 'tool_tests'" \
    "kit_tests:^NoSuchTest\.|the entry 'kit_tests:\^NoSuchTest\\\.' matches no test" \
    "kit_tests:^kitprogramtest|the entry 'kit_tests:\^kitprogramtest' matches no test"; do
    IFS='|' read -r filter said <<<"$case"
    : >"$work/builds"
    : >"$work/ctests"
    expect "MASTREL_TEST_SUITES='$filter' scripts/test" 1 '' "$said" -- \
        env PATH="$work/recording:$PATH" MASTREL_TEST_SUITES="$filter" "$tree/scripts/test"
    [ -s "$work/builds" ] && fail "'$filter', which picks nothing, was built: $(cat "$work/builds")"
    [ -s "$work/ctests" ] && fail "'$filter', which picks nothing, ran ctest: $(cat "$work/ctests")"
done
: >"$work/ctests"
expect "a filter whose tests ctest does not have" 1 '' \
    "^test: the entry 'kit_tests:\^KitProgramTest\\\.' of MASTREL_TEST_SUITES picks no test\$" -- \
    env PATH="$work/recording:$PATH" RECORDED_TESTS=0 MASTREL_TEST_SUITES='kit_tests:^KitProgramTest\.' \
    "$tree/scripts/test"
[ -s "$work/ctests" ] && fail "a filter that picks no test ran ctest: $(cat "$work/ctests")"

# --- An option given to one build applies to that build only: the next
# build without it has the project's default again, whether it came through
# MASTREL_SANITIZE, MASTREL_CMAKE_ARGS, the command line or a cmake run by
# hand. The key set of libQuorix stays with its build folder.
defaults=(MASTREL_SANITIZE= MASTREL_DEBUG_INFO=full MASTREL_TEST_OPTIMIZE=-O0
    MASTREL_WERROR=ON CMAKE_BUILD_TYPE=RelWithDebInfo MASTREL_TEST_SUITES= MASTREL_BUILD_BENCH=ON)
given=(MASTREL_SANITIZE=thread MASTREL_DEBUG_INFO=none MASTREL_TEST_OPTIMIZE=-O1
    MASTREL_WERROR=OFF CMAKE_BUILD_TYPE=Debug QUORIX_TCG_BUILD=ON)
# cache_is WHAT NAME=VALUE...: each cache entry holds its value.
cache_is() {
    local what="$1" pair
    shift
    for pair in "$@"; do
        [ "$(cached "${pair%%=*}")" = "${pair#*=}" ] ||
            fail "$what: ${pair%%=*} is '$(cached "${pair%%=*}")', not '${pair#*=}'"
    done
}
PATH="$work/recording:$PATH" MASTREL_SANITIZE=thread \
    MASTREL_CMAKE_ARGS="-DMASTREL_DEBUG_INFO=none -DMASTREL_TEST_OPTIMIZE=-O1" \
    "$tree/scripts/build" "$tree/build" -DMASTREL_WERROR=OFF -D CMAKE_BUILD_TYPE=Debug \
    -DQUORIX_TCG_BUILD:BOOL=ON >"$work/out" 2>&1 || fail "a build with options: $(tail -3 "$work/out")"
cache_is "a build given options" "${given[@]}"
PATH="$work/recording:$PATH" "$tree/scripts/build" >"$work/out" 2>&1 ||
    fail "a plain build after one with options: $(tail -3 "$work/out")"
cache_is "a plain build after one given options" "${defaults[@]}" QUORIX_TCG_BUILD=ON
cmake -S "$tree" -B "$tree/build" -DMASTREL_SANITIZE='address;undefined' -DMASTREL_TEST_OPTIMIZE=-O2 \
    >/dev/null 2>&1 || fail "cmake by hand"
PATH="$work/recording:$PATH" MASTREL_CMAKE_ARGS="-DQUORIX_TCG_BUILD=OFF" "$tree/scripts/build" \
    >"$work/out" 2>&1 || fail "a build after cmake by hand: $(tail -3 "$work/out")"
cache_is "a plain build after cmake by hand" "${defaults[@]}" QUORIX_TCG_BUILD=OFF

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "command-line conventions: all cases passed"
