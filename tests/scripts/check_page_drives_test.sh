#!/usr/bin/env bash
# scripts/check-page-drives on small fixture trees: a clean tree passes; each
# case adds one file to it and must fail with exactly the line given, or pass.
# Usage: check_page_drives_test.sh <path to check-page-drives>
set -uo pipefail
check="$1"
source "$(dirname "$0")/fixture_cases.sh"

# Pages that reach their drives through PortDrive, and the run's roads, which
# open drives themselves.
make_clean_tree() {
    local t="$1"
    mkdir -p "$t"/{devio,pages/example,tools,legacy_engine,legacy_pages,app,settings}
    printf 'int OpenDriveHandle(int port, int* handle, int lock);\n' >"$t/devio/drive_scan.h"
    printf 'bool Read(int port) {\n    PortDrive drive("LTS Info");\n    return drive.OpenRetrying(port);\n}\n' \
        >"$t/pages/lts_info_page.cpp"
    # A comment and a text may name the road they do not take.
    printf '// Opens with OpenDriveHandleRetry(id, &handle) no longer.\nconst char* k = "OpenDriveHandle(";\n/* OpenDrive(\n   Send_Inquiry_XP(id) */ int x;\n' \
        >"$t/tools/view_cid_port.cpp"
    printf 'void Scan() { ScanUpdateCidPorts(state, host); }\n' >"$t/legacy_pages/update_cid_page.cpp"
    # The run's roads open their drives themselves.
    printf 'int Open(int p, int* h) { return OpenDriveHandle(p, h, 1); }\n' \
        >"$t/legacy_engine/update_cid_run.cpp"
    printf 'int Open(int p, int* h) { return OpenDriveHandle(p, h, 1); }\n' >"$t/app/mp_start.cpp"
    # An allowed call: the screenshot program's own check of its rig.
    printf 'bool Found(int p) { int h; return OpenDriveHandle(p, &h, 0); }\n' \
        >"$t/pages/example/rig_drives_found.h"
}

tail=" opens a drive without its claim; open the port's drive through PortDrive (devio/port_claim.h)"
# case: file to add | its content | expected exit | expected output
cases=(
    "||0|"
    "pages/phy_modify_page.cpp|int n = 0;\nint r = OpenDriveHandleRetry(PortDriveTable[port], &handle);|1|pages/phy_modify_page.cpp:2: OpenDriveHandleRetry$tail"
    "tools/ssd_information_dlg.cpp|if (!OpenDriveHandle(port_, &handle_, 1)) return 0;|1|tools/ssd_information_dlg.cpp:1: OpenDriveHandle$tail"
    "pages/pages.h|auto h = platform::storage::OpenDrive (name);|1|pages/pages.h:1: OpenDrive$tail"
    "tools/knock.cpp|return x && Send_Inquiry_XP(PortDriveTable[port]) != 0;|1|tools/knock.cpp:1: Send_Inquiry_XP$tail"
    "legacy_pages/update_cid_page.cpp|void Scan() { OpenDriveHandle(1, &h, 1); }|1|legacy_pages/update_cid_page.cpp:1: OpenDriveHandle$tail"
    "pages/example/rig_drives_found.h|bool F(int p) { return OpenDriveHandleRetry(p, &h); }|1|pages/example/rig_drives_found.h:1: OpenDriveHandleRetry$tail"
    "pages/scan.cpp|/* one */ ScanSingleUsbDevice(d, l, p, 0); // ScanSingleUsbDevice(|1|pages/scan.cpp:1: ScanSingleUsbDevice$tail"
    "pages/drive.cpp|bool ok = drive.Open(port) && MyOpenDriveHandle(port) && OpenDriveHandles;|0|"
    "legacy_engine/update_cid_scan.cpp|int r = OpenDriveHandle(port, &handle, 1);|0|"
    "app/test_page_scan.cpp|int r = OpenDriveHandle(port, &handle, 1);|0|"
    # The dialogs of the window and of the Parameter page are pages too, and
    # so is a new road of app/ that the allow-list does not name.
    "app/about_dlg.cpp|if (OpenDriveHandle(1, &h, 1)) Close();|1|app/about_dlg.cpp:1: OpenDriveHandle$tail"
    "settings/copy_compare_dlg.cpp|int n = 0;\nint r = OpenDriveHandleRetry(PortDriveTable[port], &handle);|1|settings/copy_compare_dlg.cpp:2: OpenDriveHandleRetry$tail"
    "app/run_start.cpp|int r = OpenDriveHandle(port, &handle, 1);|1|app/run_start.cpp:1: OpenDriveHandle$tail"
    # An opener taken by its address opens the drive where it is called.
    "app/mass_production_dlg.cpp|auto open = &platform::storage::OpenDrive;|1|app/mass_production_dlg.cpp:1: OpenDrive$tail"
    "settings/rdt_setting_dlg.cpp|std::function<int(int, int*, int)> open = OpenDriveHandle;|1|settings/rdt_setting_dlg.cpp:1: OpenDriveHandle$tail"
    "pages/rdt_page.cpp|RunOnPorts(ports,\n           OpenDriveHandleRetry);|1|pages/rdt_page.cpp:2: OpenDriveHandleRetry$tail"
    "tools/flash_dlg.cpp|auto d = backend->OpenPhysicalDrive(n, options, &error);|1|tools/flash_dlg.cpp:1: OpenPhysicalDrive$tail"
    # Every kind of source; never a build's output or a deleted file.
    "pages/port_steps.inc|STEP(kOpen, OpenDriveById)|1|pages/port_steps.inc:1: OpenDriveById$tail"
    # A "/*" inside a line comment opens no block: the lines after it are read.
    "pages/scan_all_page.cpp|// The ports of pages/* open through PortDrive.\nint r = OpenDriveHandle(port, &handle, 1);|1|pages/scan_all_page.cpp:2: OpenDriveHandle$tail"
    "build/pages/rdt_page.cpp|int r = OpenDriveHandle(port, &handle, 1);|0|"
    "pages/lts_info_page.cpp|<deleted>|0|"
)

run_fixture_cases "$check" check-page-drives "${cases[@]}"
