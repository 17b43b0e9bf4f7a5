// A production line for VX7081 drives fresh from assembly, as the legacy
// worker runs it: the line's firmware images (from the model's own image
// builders), its configuration files in a program folder, the flash the line
// expects, and a port's job with the steps the line runs (MPISP, ID table,
// CID, ISP download, the reset into ISP, capacity, ID-table check, QC).
// Shared by the worker's rig tests and its benchmark.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/port_events.h"
#include "legacy_engine/legacy_job.h"
#include "legacy_engine/legacy_qc.h"
#include "platform/storage.h"
#include "sim/drive/vx7081_image.h"
#include "sim/drive/vx7081_isp_image.h"
#include "state/legacy_flash_state.h"

namespace legacytest {

inline constexpr uint8_t kLineFlashId[6] = {0x98, 0xDE, 0x94, 0x93, 0x76, 0x51};
inline constexpr char kLineConfig[] = "Line7081";
inline constexpr char kLineModel[] = "VX SSD 128GB";
inline constexpr char kLineFirmware[] = "V2.01";
inline constexpr char kLineVendor[] = "VENDOR TEXT";

// The rig section of the line's drive on a fixture port (drive port - 1),
// with these extra keys after the line's own; its time-outs end at once.
inline std::string Vx7081LineDrive(int port, const std::string& keys = "") {
    return "[Drive" + std::to_string(port - 1) + "]\nController=VX7081\n" +
           "Sectors=16777216\nTester=Fixture\nBridgePort=" + std::to_string(port) +
           "\nTimeoutMicrosPerSecond=0\n" + keys;
}

// The line's images, built once and copied into each job.
struct Vx7081Line {
    Vx7081Line()
        : mpisp(sim::MakeVx7081Image(sim::Vx7081CodeKind::kMpisp, sim::kVx7081MpispLoadAddress,
                                     65536 * 2 + 4096, "MPISP7081")),
          pretest(sim::MakeVx7081Image(sim::Vx7081CodeKind::kPretest,
                                       sim::kVx7081PretestLoadAddress, 69632, "PRETEST7081")),
          isp(sim::MakeVx7081IspImage({})) {}
    std::vector<uint8_t> mpisp;
    std::vector<uint8_t> pretest;
    std::vector<uint8_t> isp;
};

// The line's configuration and CID files and its empty log folders, in the
// program folder at this (host) path; the flash ID the scan found and the
// line expects.
inline void PrepareVx7081Line(const std::filesystem::path& folder) {
    auto write = [&](const std::string& name, const std::string& text) {
        std::filesystem::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary) << text;
    };
    // The flash the QC expects ([TEST]) and the one the pretest is told
    // of ([CID]), with the pretest's flash settings.
    write(std::string("Config/") + kLineConfig + ".ini",
          "[TEST]\r\nFLASHID0=152\r\nFLASHID1=222\r\nFLASHID2=148\r\nFLASHID3=147\r\n"
          "FLASHID4=118\r\nFLASHID5=81\r\n"
          "[CID]\r\nFLASH_ID0=152\r\nFLASH_ID1=222\r\nFLASH_ID2=148\r\n"
          "FLASH_ID3=147\r\nFLASH_ID4=118\r\nFLASH_ID5=81\r\nECCLEVEL=24\r\n"
          "PAGESIZE=8\r\nPLANENUMBER=2\r\nSDR_DRVSetting1_VX7081=3\r\n");
    write(std::string("CID/") + kLineConfig + ".ini",
          "[CID]\r\nAES=1\r\nQUICKERASE=1\r\nEnableNCQ=1\r\nStrongPageOffset=0\r\n");
    // The pretest's page tables.
    write("Firmware/7081AA/StrongPageTable.bin", std::string(1024, '\x5A'));
    write("Firmware/7081AA/WeakPageTable.bin", std::string(1024, '\x5A'));
    std::filesystem::create_directories(folder / "Log file/EQA");
    for (int i = 0; i < 5; ++i) g_LegacyScanFlashId[i] = kLineFlashId[i];
    for (int i = 0; i < 6; ++i) g_LegacyExpectedFlashId[i] = kLineFlashId[i];
}

inline LegacyImage HeldLineImage(const std::vector<uint8_t>& bytes) {
    LegacyImage image(new uint8_t[std::max<size_t>(bytes.size(), 1)]);
    std::copy(bytes.begin(), bytes.end(), image.get());
    return image;
}

template <size_t N>
void SetLineText(char (&field)[N], const std::string& text) {
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The serial number the line gives the drive on a port.
inline std::string LineSerial(int port) {
    char serial[21];
    std::snprintf(serial, sizeof serial, "WR7081RIG%011d", port);
    return serial;
}

// The job of a production run on the port's drive; with pretest, the
// pretest and its check run first and the QC checks every item.
inline std::unique_ptr<VRXTest7081> MakeVx7081ProductionJob(const Vx7081Line& line,
                                                            platform::storage::DriveHandle drive,
                                                            int port, PortEventSink* row,
                                                            bool pretest = false) {
    auto job = std::make_unique<VRXTest7081>();
    job->DriveHandle = drive;
    job->PortNumber = static_cast<uint32_t>(port);
    job->PortIndex = static_cast<uint32_t>(port - 1);
    job->ListCtrl = row;
    SetLineText(job->ConfigName, kLineConfig);
    job->MpImage = HeldLineImage(line.mpisp);
    job->MpImageSize = static_cast<uint32_t>(line.mpisp.size());
    job->IspImage = HeldLineImage(line.isp);
    job->IspImageSize = static_cast<uint32_t>(line.isp.size());
    job->FlashIdCompareCount = 6;
    SetLineText(job->SerialNumber, LineSerial(port));
    SetLineText(job->ModelName, kLineModel);
    SetLineText(job->FirmwareVersion, kLineFirmware);
    SetLineText(job->VendorText, kLineVendor);
    job->WriteCid = 1;
    job->DownloadIsp = 1;
    job->WriteIdTable = 1;
    job->QcCheck1 = 1;
    if (pretest) {
        job->DoPretest = 1;
        job->PretestImage = HeldLineImage(line.pretest);
        job->PretestImageSize = static_cast<uint32_t>(line.pretest.size());
        return job;
    }
    // Without a pretest the drive holds no settings page: the line's QC
    // checks the identity items only.
    job->PretestParams.QcItemSelect = 1;
    for (uint32_t code : {kQcModelOdd, kQcVendorOdd, kQcFirmwareOdd, kQcWord0Option0}) {
        job->QcItemSwitches[code] = 1;
    }
    return job;
}

}  // namespace legacytest
