# Sourced by the tests of the tree's own checks: runs a check on fixture
# trees, one tree a case. The caller's make_clean_tree DIR builds the clean
# tree; a case adds one file to it, and the check must end with the exit
# code given and print exactly the output given.
# A case: "file to add|its content (printf escapes)|expected exit|expected
# output"; an empty file name checks the clean tree.
# Usage: run_fixture_cases CHECK NAME CASE...   (returns 1 when one failed)

# Says what a case got beside what it wanted; returns 1 when they differ.
# Usage: expect_result LABEL RC WANT_RC OUT WANT_OUT
expect_result() {
    local label="$1" rc="$2" want_rc="$3" out="$4" want_out="$5"
    [ "$rc" = "$want_rc" ] && [ "$out" = "$want_out" ] && return 0
    echo "FAIL: $label: exit $rc (want $want_rc)"
    echo "  got:  $out"
    echo "  want: $want_out"
    return 1
}

run_fixture_cases() {
    local check="$1" name="$2"
    shift 2
    local work failures=0 i=0 c file content want_rc want_out tree out rc
    work="$(mktemp -d)"
    for c in "$@"; do
        IFS='|' read -r file content want_rc want_out <<<"$c"
        tree="$work/tree$i"
        i=$((i + 1))
        make_clean_tree "$tree"
        if [ -n "$file" ]; then
            mkdir -p "$(dirname "$tree/$file")"
            printf "$content\n" >"$tree/$file"
        fi
        out="$("$check" "$tree" 2>&1)"
        rc=$?
        expect_result "${file:-clean tree}" "$rc" "$want_rc" "$out" "$want_out" ||
            failures=$((failures + 1))
    done
    rm -rf "$work"
    [ "$failures" -eq 0 ] && echo "$name: all $# cases pass"
    return $((failures > 0))
}
