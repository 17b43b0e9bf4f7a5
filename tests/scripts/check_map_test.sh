#!/usr/bin/env bash
# scripts/check-map on small fixture trees: a map whose rows all lead to
# their files and names passes; each case adds one row that must fail with
# exactly the line given, or pass.
# Usage: check_map_test.sh <path to check-map>
set -uo pipefail
check="$1"
source "$(dirname "$0")/fixture_cases.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

# A tree of a few sources and a map whose rows point at them.
make_tree() {
    local t="$1" row="$2"
    mkdir -p "$t"/{app,engine,legacy_engine,docs,sim/handler,sim/drive,pages/example,tests/core,scripts}
    printf 'int BuildPortResultMask();\n' >"$t/app/mass_production_app.h"
    printf 'int DoGetDeviceInfo(void*);\nint DL_Shim(void*);\n' >"$t/engine/download_steps.h"
    printf 'int CheckPretest(void*);\n' >"$t/engine/check_steps.cpp"
    # Only calls: nothing declared here.
    printf 'void Run() {\n    DL_Shim(nullptr);\n    platform::Shutdown(nullptr);\n    port->StopAll();\n    Remaining = 3;\n    Both(a,\n         b, ns::GoneToo(x));\n    std::cout << ns::Gone2(x);\n    return CheckPretest(0);\n}\n' \
        >"$t/engine/caller.cpp"
    # A test that quotes a name only expects it.
    printf 'TEST(A, B) { EXPECT_EQ(Name(), "RenamedAway"); }\n' >"$t/tests/core/a_test.cpp"
    # Defined out of line, and with a type that holds parentheses.
    printf 'int Port::Open(int p) {\n    return p;\n}\nstd::function<bool(int)> Lines() {\n' >"$t/engine/port.cpp"
    printf 'const char* Rig() { return getenv("MASTREL_SIM"); }\n' >"$t/sim/handler/rig_env.cpp"
    printf 'int Pretest7081(void*);\n' >"$t/legacy_engine/legacy_pretest.h"
    printf 'struct VRXTest7081 {\n    int StopFlag = 0;\n};\nenum Steps {\n    kFirstStep,\n};\n' \
        >"$t/legacy_engine/legacy_job.h"
    printf 'int HostMain();\n' >"$t/sim/handler/handler_host.cpp"
    printf 'class CIdTablePage;\n' >"$t/pages/id_table_page.h"
    printf 'int RdtExample();\n' >"$t/pages/example/rdt_example.cpp"
    printf 'const char* Key() { return "@KEY@"; }\n' >"$t/sim/drive/isp_key.cpp.in"
    printf 'KEY(A, "S", "A", Flag(), "0")\n' >"$t/state_keys.inc"
    printf '#!/usr/bin/env bash\n' >"$t/scripts/demo"
    printf 'int DecodeIdentify();\n' >"$t/pages/identify_decode.h"
    printf 'mastrel_test_suite(core_tests SOURCES a.cpp)\nadd_test(NAME check_map_fixtures COMMAND x)\n' \
        >"$t/tests/core/CMakeLists.txt"
    cat >"$t/docs/ARCHITECTURE.md" <<MAP
# The map

## 2. Pages

| Page | Widget-free partner |
|---|---|
| id_table_page | identify_decode |

## 4. The two generations

| | VX7092/VX7093 | VX7081 |
|---|---|---|
| Port record | engine/download_steps.h | \`VRXTest7081\`, \`StopFlag\`, \`kFirstStep\` (legacy_engine/legacy_job.h) |

## 9. Behaviour → file

| Behaviour | Where |
|---|---|
| Exit code | app/mass_production_app.h (\`BuildPortResultMask\`) |
| Identify | engine/download_steps (\`DoGetDeviceInfo\`), check_steps.cpp |
| A VX7081 step | legacy_engine/legacy_<step>.h |
| Handler double | sim/handler, \`HostMain\`, \`DoGetDeviceInfo()\` |
| Only Update CID/Identify | tests/core, core_tests and check_map_fixtures |
$row
MAP
}

# Each case: a row added to the last table, the exit and the output it must give.
rows=(
    ""
    "| Download | engine/download_steps.h (\`DL_Shim\`), engine/check_steps.cpp (\`CheckPretest\`) |"
    "| Anywhere | \`Pretest7081\` |"
    "| Gone file | engine/worker.h (\`FullRun\`) |"
    "| Wrong file | app/mass_production_app.h (\`DL_Shim\`) |"
    "| Gone name | \`ReportPortResult\` |"
    "| Bare file | report_list_sink.h |"
    "| Glob | legacy_engine/update_cid_*.h |"
    "| Only called there | engine/caller.cpp (\`DL_Shim\`, \`CheckPretest\`) |"
    "| Out of line | engine/port.cpp (\`Port::Open\`, \`Lines()\`) |"
    "| Qualified call, member, assignment | engine/caller.cpp (\`Shutdown\`, \`StopAll\`, \`Remaining\`) |"
    "| Gone suite | tests/core (pages_tests) |"
    "| Called inside an expression | engine/caller.cpp (\`GoneToo\`, \`Gone2\`) |"
    "| Only a test quotes it | \`RenamedAway\` |"
    "| Key tables | state_keys.inc, keys_gone.inc |"
)
rcs=(0 0 0 1 1 1 1 1 1 0 1 1 1 1 1)
outs=(
    ""
    ""
    ""
    "docs/ARCHITECTURE.md:24: path engine/worker.h not found
docs/ARCHITECTURE.md:24: \`FullRun\` not found"
    "docs/ARCHITECTURE.md:24: \`DL_Shim\` in app/mass_production_app.h not found"
    "docs/ARCHITECTURE.md:24: \`ReportPortResult\` not found"
    "docs/ARCHITECTURE.md:24: file report_list_sink.h not found"
    "docs/ARCHITECTURE.md:24: path legacy_engine/update_cid_*.h not found"
    "docs/ARCHITECTURE.md:24: \`DL_Shim\` in engine/caller.cpp not found
docs/ARCHITECTURE.md:24: \`CheckPretest\` in engine/caller.cpp not found"
    ""
    "docs/ARCHITECTURE.md:24: \`Shutdown\` in engine/caller.cpp not found
docs/ARCHITECTURE.md:24: \`StopAll\` in engine/caller.cpp not found
docs/ARCHITECTURE.md:24: \`Remaining\` in engine/caller.cpp not found"
    "docs/ARCHITECTURE.md:24: suite pages_tests not found"
    "docs/ARCHITECTURE.md:24: \`GoneToo\` in engine/caller.cpp not found
docs/ARCHITECTURE.md:24: \`Gone2\` in engine/caller.cpp not found"
    "docs/ARCHITECTURE.md:24: \`RenamedAway\` not found"
    "docs/ARCHITECTURE.md:24: file keys_gone.inc not found"
)

for i in "${!rows[@]}"; do
    tree="$work/tree$i"
    make_tree "$tree" "${rows[$i]}"
    out="$("$check" "$tree" 2>/dev/null)"
    rc=$?
    expect_result "${rows[$i]:-the clean map}" "$rc" "${rcs[$i]}" "$out" "${outs[$i]}" ||
        failures=$((failures + 1))
done
# The other tables are read too: a partner that is no file of pages/, and a
# name the two-generation table gives that nothing declares.
tree="$work/other-tables"
make_tree "$tree" ""
sed -i 's/| id_table_page | identify_decode |/| id_table_page | identify_parser |/' \
    "$tree/docs/ARCHITECTURE.md"
sed -i 's/`StopFlag`/`DoneFlag`/' "$tree/docs/ARCHITECTURE.md"
out="$("$check" "$tree" 2>/dev/null)"
rc=$?
want="docs/ARCHITECTURE.md:7: pages/identify_parser not found
docs/ARCHITECTURE.md:13: \`DoneFlag\` in engine/download_steps.h legacy_engine/legacy_job.h not found"
expect_result "the other tables" "$rc" 1 "$out" "$want" || failures=$((failures + 1))

# The prose is read too, where its backticks name code (a code block aside):
# a name declared nowhere, a path and a file name that lead nowhere.
tree="$work/prose"
make_tree "$tree" ""
cat >>"$tree/docs/ARCHITECTURE.md" <<'MAP'

The host double (`HostMain`, sim/handler) reads `MASTREL_SIM`; see `sim/handler`,
`legacy_engine` and `legacy_job.h`. `ReportPortResult` was renamed away,
as were `sim/handler/gone/` and `gone_file.h`; `scripts/demo --faulty` and
`LABEL e2e` are no names.

```
`Vanished` in a code block says nothing.
```
MAP
out="$("$check" "$tree" 2>/dev/null)"
rc=$?
want="docs/ARCHITECTURE.md:27: \`ReportPortResult\` not found
docs/ARCHITECTURE.md:28: path sim/handler/gone/ not found
docs/ARCHITECTURE.md:28: file gone_file.h not found"
expect_result "the prose" "$rc" 1 "$out" "$want" || failures=$((failures + 1))

# The prose's plain paths and file names, written without backticks, lead to
# the tree as well: a path of a folder of the tree, a folder named alone, a
# file name alone. Titles, code and build folders are no paths.
tree="$work/plain-prose"
make_tree "$tree" ""
cat >>"$tree/docs/ARCHITECTURE.md" <<'MAP'

### engine/ — the run

The port's record (engine/download_steps.h, legacy_engine/legacy_<step>.h),
sim/drive/isp_key.cpp.in and sim/handler/. Its state: engine/scan_state.h, and
legacy_engine/gone/ beside check_steps.cpp, download_step.h and state_keys.inc.
An example/ folder, the build-asan/ build; VX7092/VX7093, CID/Identify, ./ and
test->events->Status/Cell are no paths.

### gone/ — a folder renamed away
MAP
out="$("$check" "$tree" 2>/dev/null)"
rc=$?
want="docs/ARCHITECTURE.md:29: path engine/scan_state.h not found
docs/ARCHITECTURE.md:30: path legacy_engine/gone/ not found
docs/ARCHITECTURE.md:30: file download_step.h not found
docs/ARCHITECTURE.md:34: path gone/ not found"
expect_result "the plain prose" "$rc" 1 "$out" "$want" || failures=$((failures + 1))

# In a checkout the map's files are those a developer has, committed or not:
# a file deleted from the working tree is gone, a new one is there, and a
# build's output (ignored) is none of the tree's.
tree="$work/checkout"
make_tree "$tree" "| New, deleted, built | engine/new_step.h, engine/check_steps.cpp, build/engine/run.h |"
track_tree "$tree"
rm "$tree/engine/check_steps.cpp"
printf 'int NewStep();\n' >"$tree/engine/new_step.h"
mkdir -p "$tree/build/engine"
printf 'int Run();\n' >"$tree/build/engine/run.h"
out="$("$check" "$tree" 2>/dev/null)"
rc=$?
want="docs/ARCHITECTURE.md:20: file check_steps.cpp not found
docs/ARCHITECTURE.md:24: path engine/check_steps.cpp not found
docs/ARCHITECTURE.md:24: path build/engine/run.h not found"
expect_result "a checkout" "$rc" 1 "$out" "$want" || failures=$((failures + 1))

make_tree "$work/unlisted" ""
expect_unlisted_fails "$check" check-map "$work/unlisted" || failures=$((failures + 1))

[ "$failures" -eq 0 ] && echo "check-map: all $((${#rows[@]} + 5)) cases pass"
exit $((failures > 0))
