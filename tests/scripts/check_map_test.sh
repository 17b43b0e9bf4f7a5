#!/usr/bin/env bash
# scripts/check-map on small fixture trees: a map whose rows all lead to
# their files and names passes; each case adds one row that must fail with
# exactly the line given, or pass.
# Usage: check_map_test.sh <path to check-map>
set -uo pipefail
check="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# A tree of a few sources and a map whose rows point at them.
make_tree() {
    local t="$1" row="$2"
    mkdir -p "$t"/{app,engine,legacy_engine,docs,sim/handler}
    printf 'int BuildPortResultMask();\n' >"$t/app/mass_production_app.h"
    printf 'int DoGetDeviceInfo(void*);\nint DL_Shim(void*);\n' >"$t/engine/download_steps.h"
    printf 'int CheckPretest(void*);\n' >"$t/engine/check_steps.cpp"
    printf 'int Pretest7081(void*);\n' >"$t/legacy_engine/legacy_pretest.h"
    printf 'int HostMain();\n' >"$t/sim/handler/handler_host.cpp"
    cat >"$t/docs/ARCHITECTURE.md" <<MAP
# The map

## 8. Elsewhere

| Behaviour | Where |
|---|---|
| Not checked | nowhere/at_all.h (\`Nothing\`) |

## 9. Behaviour → file

| Behaviour | Where |
|---|---|
| Exit code | app/mass_production_app.h (\`BuildPortResultMask\`) |
| Identify | engine/download_steps (\`DoGetDeviceInfo\`), check_steps.cpp |
| A VX7081 step | legacy_engine/legacy_<step>.h |
| Handler double | sim/handler, \`HostMain\` |
$row

## 10. After

| Rule | Where |
|---|---|
| Not checked either | gone/file.h |
MAP
}

# Each case: a row added to the table, the exit and the output it must give.
rows=(
    ""
    "| Download | engine/download_steps.h (\`DL_Shim\`), engine/check_steps.cpp (\`CheckPretest\`) |"
    "| Anywhere | \`Pretest7081\` |"
    "| Gone file | engine/worker.h (\`FullRun\`) |"
    "| Wrong file | app/mass_production_app.h (\`DL_Shim\`) |"
    "| Gone name | \`ReportPortResult\` |"
    "| Bare file | report_list_sink.h |"
    "| Glob | legacy_engine/update_cid_*.h |"
)
rcs=(0 0 0 1 1 1 1 1)
outs=(
    ""
    ""
    ""
    "docs/ARCHITECTURE.md:17: path engine/worker.h not found
docs/ARCHITECTURE.md:17: \`FullRun\` not found"
    "docs/ARCHITECTURE.md:17: \`DL_Shim\` in app/mass_production_app.h not found"
    "docs/ARCHITECTURE.md:17: \`ReportPortResult\` not found"
    "docs/ARCHITECTURE.md:17: file report_list_sink.h not found"
    "docs/ARCHITECTURE.md:17: path legacy_engine/update_cid_*.h not found"
)

for i in "${!rows[@]}"; do
    tree="$work/tree$i"
    make_tree "$tree" "${rows[$i]}"
    out="$("$check" "$tree" 2>/dev/null)"
    rc=$?
    if [ "$rc" != "${rcs[$i]}" ] || [ "$out" != "${outs[$i]}" ]; then
        echo "FAIL: ${rows[$i]:-the clean map}: exit $rc (want ${rcs[$i]})"
        echo "  got:  $out"
        echo "  want: ${outs[$i]}"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] && echo "check-map: all ${#rows[@]} cases pass"
exit $((failures > 0))
