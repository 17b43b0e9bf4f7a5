# Sourced by the tests of the tree's own checks: runs a check on fixture
# trees, one tree a case. The caller's make_clean_tree DIR builds the clean
# tree; a case adds one file to it (or changes or deletes one), and the check
# must end with the exit code given and print exactly the output given.
# A case: "file to add|its content (printf escapes)|expected exit|expected
# output"; an empty file name checks the clean tree, the content "<deleted>"
# deletes the file.
# Each case runs twice: on a plain folder, and on a checkout whose clean tree
# git tracks while the case's file is not committed yet (new and untracked, a
# tracked file changed or deleted); a check reads what a developer has, so
# both must give the same. The checkout ignores build*/ as the tree does.
# Last, a checkout whose files git cannot list must fail.
# Usage: run_fixture_cases CHECK NAME CASE...   (returns 1 when one failed)
# A caller's fixture_output FILTER, when set, is a command its check's output
# goes through before it is compared.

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

# Makes the folder a checkout whose files git tracks (in its index: a check
# reads no commit), with the build folders ignored.
# Usage: track_tree DIR
track_tree() {
    printf '/build*/\n' >"$1/.gitignore"
    git -C "$1" -c init.defaultBranch=main init -q && git -C "$1" add -A
}

# Adds, changes or deletes the one file of a case.
# Usage: apply_case TREE FILE CONTENT
apply_case() {
    local tree="$1" file="$2" content="$3"
    [ -n "$file" ] || return 0
    if [ "$content" = "<deleted>" ]; then
        rm "$tree/$file"
        return 0
    fi
    mkdir -p "$(dirname "$tree/$file")"
    printf "$content\n" >"$tree/$file"
}

# A checkout whose files git cannot list must fail: it is no tree without
# files. Usage: expect_unlisted_fails CHECK NAME TREE   (TREE a clean fixture)
expect_unlisted_fails() {
    local check="$1" name="$2" tree="$3" out rc
    track_tree "$tree"
    echo "not an index" >"$tree/.git/index"
    out="$("$check" "$tree" 2>&1)"
    rc=$?
    expect_result "a checkout git cannot list" "$rc" 1 "$(grep -v '^fatal: ' <<<"$out")" \
        "$name: git cannot list the files of $(cd "$tree" && pwd -P)"
}

run_fixture_cases() {
    local check="$1" name="$2"
    shift 2
    local work failures=0 i=0 c file content want_rc want_out tree out rc mode
    work="$(mktemp -d)"
    for c in "$@"; do
        IFS='|' read -r file content want_rc want_out <<<"$c"
        for mode in folder checkout; do
            tree="$work/tree$i"
            i=$((i + 1))
            make_clean_tree "$tree"
            [ "$mode" = folder ] || track_tree "$tree"
            apply_case "$tree" "$file" "$content"
            "$check" "$tree" >"$work/out" 2>&1
            rc=$?
            out="$(${fixture_output:-cat} <"$work/out")"
            expect_result "${file:-clean tree} (a $mode)" "$rc" "$want_rc" "$out" "$want_out" ||
                failures=$((failures + 1))
        done
    done
    make_clean_tree "$work/unlisted"
    expect_unlisted_fails "$check" "$name" "$work/unlisted" || failures=$((failures + 1))
    rm -rf "$work"
    [ "$failures" -eq 0 ] && echo "$name: all $# cases pass, in a folder and in a checkout"
    return $((failures > 0))
}
