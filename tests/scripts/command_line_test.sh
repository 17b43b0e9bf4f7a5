#!/usr/bin/env bash
# The tools follow the conventions of a command line: --help prints the usage
# and exits 0, a bad argument is refused before any work with a message and a
# non-zero exit, and a run that did nothing says so where errors go.
# Usage: command_line_test.sh <handler-demo> <mastrel-update-cid> <mastrel-kit>
set -uo pipefail
handler_demo="$1"
update_cid="$2"
kit="$3"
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
for list in 12 abc 11111111111111111 "1 1" 1x; do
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

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "command-line conventions: all cases passed"
