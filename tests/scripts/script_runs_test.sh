#!/usr/bin/env bash
# What the scripts do when their work fails or is stopped, in a copy of the
# tree whose build, programs and virtual display are stand-ins: a build that
# fails shows its messages and ends the script with a non-zero exit; a
# screenshot reports only a picture its run made (an earlier one at the path
# does not count); Ctrl-C on a demo ends the programs it started.
# Usage: script_runs_test.sh <tree>
set -uo pipefail
# What a caller's environment sets for its own builds is not what this test runs.
unset MASTREL_JOBS MASTREL_BUILD_TARGETS MASTREL_TEST_SUITES MASTREL_SANITIZE MASTREL_CMAKE_ARGS
root="$(cd "$1" && pwd)"
work="$(mktemp -d)"
stubs_log="$work/stubs.log"
cleanup() {
    # A stand-in a broken script left running.
    local pid
    for pid in $(awk '$2 ~ /^[0-9]+$/ { print $2 }' "$stubs_log" 2>/dev/null); do
        kill "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT
failures=0

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# --- The copy: the tree's scripts; its build, setup and programs stand-ins.
tree="$work/tree"
mkdir -p "$tree" "$work/tools"
cp -r "$root/scripts" "$tree/scripts"
printf '#!/bin/sh\nexit 0\n' >"$tree/scripts/setup-deps"
# The build: with FAKE_BUILD_FAILS set, a compile error among ninja's lines,
# on standard output as ninja prints a compiler's messages.
cat >"$tree/scripts/build" <<'EOF'
#!/usr/bin/env bash
[ -n "${FAKE_BUILD_FAILS:-}" ] || exit 0
echo "[1/3] Building CXX object app/CMakeFiles/app.dir/test_page.cpp.o"
echo "FAILED: app/CMakeFiles/app.dir/test_page.cpp.o"
echo "app/test_page.cpp:12:5: error: 'PortGrid' was not declared in this scope"
echo "ninja: build stopped: subcommand failed."
exit 1
EOF
# Every program a script runs from build/: the kit makes the folders a kit
# has; the dialog example answers its questions; with STUB_LOG set, the
# others run until they are stopped, logging their pid and what stopped them.
cat >"$work/program" <<'EOF'
#!/usr/bin/env bash
name="$(basename "$0")"
case "${1:-}" in
    --caption) echo "A dialog"; exit 0 ;;
    --list) echo NAME; exit 0 ;;
esac
if [ "$name" = mastrel-kit ]; then
    mkdir -p "$1/QC" "$1/VUV_IR"
    printf 'ENABLENETCONNECT=0\r\nAUTOCONNECTNET=0\r\n' >"$1/VUV_IR/Setting.set"
    exit 0
fi
[ -n "${STUB_LOG:-}" ] || exit 0
sleep 20 &
trap 'echo "$name INT" >>"$STUB_LOG"; kill $!; exit 130' INT
trap 'echo "$name TERM" >>"$STUB_LOG"; kill $!; exit 143' TERM
echo "$name $$" >>"$STUB_LOG"
wait $!
EOF
chmod +x "$work/program" "$tree/scripts/setup-deps" "$tree/scripts/build"
programs="$({
    grep -ohE '\$root/build/[A-Za-z0-9_/-]+' "$root"/scripts/* | sed 's|^\$root/build/||'
    grep -ohE '\|[a-z_]+/[a-z_]+_example\|' "$root"/scripts/* | tr -d '|'
} | sort -u | grep -E '(^|/)(Mastrel|mastrel-[a-z-]+|[a-z_]+_example)$')"
for program in $programs; do
    mkdir -p "$(dirname "$tree/build/$program")"
    cp "$work/program" "$tree/build/$program"
done
[ -x "$tree/build/sim/kit/mastrel-kit" ] || fail "no stand-in for the kit among: $programs"
# The virtual display: with FAKE_PICTURES=made, a picture at each .png path
# the script hands its window ("run ended" in a .txt one: the identity-update
# command's own words); otherwise nothing is made, as when the window never
# came up.
cat >"$work/tools/xvfb-run" <<'EOF'
#!/usr/bin/env bash
for arg in "$@"; do
    case "$arg" in
        *.png) [ "${FAKE_PICTURES:-}" = made ] && echo "a new picture" >"$arg" ;;
        *.txt) echo "run ended" >"$arg" ;;
    esac
done
exit 0
EOF
chmod +x "$work/tools/xvfb-run"

# run_copy NAME ARGS...: the script of the copy, its output in out and err.
run_copy() {
    local name="$1"
    shift
    env PATH="$work/tools:$PATH" "$tree/scripts/$name" "$@" >"$work/out" 2>"$work/err" </dev/null
}

# --- A build that fails: its messages (not its progress lines) on standard
# error, the failure said, a non-zero exit, and nothing run after it.
screenshots=()
for path in "$tree"/scripts/screenshot-*; do screenshots+=("${path##*/}"); done
for name in "${screenshots[@]}" update-cid perf-run perf-handler demo handler-demo; do
    args=()
    [ "$name" = screenshot-dialog ] && args=(NAME)
    STUB_LOG="$stubs_log" FAKE_BUILD_FAILS=1 run_copy "$name" "${args[@]}"
    status=$?
    [ "$status" -ne 0 ] || fail "$name: a failed build ended with exit 0"
    grep -q "^app/test_page.cpp:12:5: error: 'PortGrid' was not declared" "$work/out" "$work/err" ||
        fail "$name: the build's error is not shown: $(cat "$work/out" "$work/err")"
    case "$name" in
        demo | handler-demo) ;; # the build's own output, shown as it comes
        *)
            grep -q "^$name: the build failed (exit 1)" "$work/err" ||
                fail "$name: the failed build is not said: $(cat "$work/err")"
            grep -q '^\[1/3\]' "$work/out" "$work/err" && fail "$name: showed the build's progress lines"
            ;;
    esac
    [ -s "$stubs_log" ] && fail "$name: ran a program after a failed build: $(cat "$stubs_log")"
    : >"$stubs_log"
done

# --- A picture is reported only when this run made it: an earlier one at
# the path is removed first, so that a window that never came up fails the
# script (exit 1, "no picture"); a picture made is reported by its path.
# The folder scripts: every picture in the folder.
for name in "${screenshots[@]}"; do
    args=()
    case "$name" in
        screenshot-debug | screenshot-debug-children | screenshot-page-slots | screenshot-qc-pages)
            out="$work/pictures/$name"
            ;;
        *) out="$work/pictures/$name.png" ;;
    esac
    [ "$name" = screenshot-dialog ] && args=(NAME)
    args+=("$out")
    rm -rf "$work/pictures"
    # A run that makes its pictures, then one that makes none over them.
    FAKE_PICTURES=made run_copy "$name" "${args[@]}"
    status=$?
    [ "$status" -eq 0 ] || fail "$name: exit $status with its pictures made: $(cat "$work/err")"
    made="$(cd "$work/pictures" && find . -type f | sort)"
    [ -n "$made" ] || fail "$name: made no picture"
    while read -r picture; do
        [ -n "$picture" ] || continue
        grep -qxF "$name: $work/pictures/${picture#./}" "$work/out" ||
            fail "$name: did not report $picture: $(cat "$work/out")"
    done <<<"$made"
    run_copy "$name" "${args[@]}"
    status=$?
    [ "$status" -eq 1 ] || fail "$name: exit $status when no picture was made over earlier ones"
    grep -q "^$name: no picture.* was taken at $work/pictures/" "$work/err" ||
        fail "$name: did not say that no picture was taken: $(cat "$work/err")"
    grep -q "^$name: $work/pictures/" "$work/out" &&
        fail "$name: reported an earlier picture as its own: $(cat "$work/out")"
done

# --- Ctrl-C (SIGINT to the terminal's foreground group) on a demo ends what
# it started. Each demo runs as the leader of a group of its own, with SIGINT
# as a terminal would leave it; its programs are stand-ins that run until
# they are stopped.
# started COUNT: waits until COUNT stand-ins have logged their pid.
started() {
    local _
    for _ in $(seq 1 200); do
        [ "$(grep -cE ' [0-9]+$' "$stubs_log" 2>/dev/null)" -ge "$1" ] && return 0
        sleep 0.05
    done
    return 1
}
# interrupted NAME COUNT: runs the demo NAME until COUNT stand-ins run, then
# presses Ctrl-C; the demo's exit status.
interrupted() {
    : >"$stubs_log"
    rm -f "$work/demo.pid"
    # setsid runs the demo as its own group's leader only when it is started
    # by a process that leads no group, which a shell with job control would.
    STUB_LOG="$stubs_log" PATH="$work/tools:$PATH" MASTREL_HANDLER_PORT=1 bash -c '
        setsid env --default-signal=INT "$2" </dev/null &
        echo $! >"$1"
        wait $!
    ' _ "$work/demo.pid" "$tree/scripts/$1" >"$work/out" 2>"$work/err" &
    local run=$!
    started "$2" || fail "$1: its programs did not start: $(cat "$work/err")"
    kill -INT -- "-$(cat "$work/demo.pid")" || fail "$1: no group to press Ctrl-C in"
    wait "$run"
}
# Mastrel, under the demo's time limit, has the terminal's Ctrl-C itself.
interrupted demo 1
status=$?
grep -qx "Mastrel INT" "$stubs_log" || fail "demo: Ctrl-C did not reach Mastrel: $(cat "$stubs_log")"
[ "$status" -ne 0 ] || fail "demo: exit 0 after Ctrl-C"
# The handler host and Mastrel run in the background: the demo ends them.
interrupted handler-demo 2
status=$?
[ "$status" -eq 130 ] || fail "handler-demo: exit $status after Ctrl-C, not 130"
for program in mastrel-handler-host Mastrel; do
    pid="$(awk -v p="$program" '$1 == p && $2 ~ /^[0-9]+$/ { print $2 }' "$stubs_log")"
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
        fail "handler-demo: $program (pid $pid) outlived Ctrl-C"
    fi
    grep -qx "$program TERM" "$stubs_log" || fail "handler-demo: $program was not stopped"
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "script runs: all cases passed"
