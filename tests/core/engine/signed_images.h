// The images of the second command path, made for tests from the kit's
// firmware pieces as the firmware-set builder makes them for the Linux tool:
// the DRAMSET and pretest packages (a 1024-byte header with the body's
// SHA-256, signed with the kit's key set A, then the body), the DRAMSET
// option bytes and the pretest's key record (as the per-port driver builds
// them for a run).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devio/shared_helpers.h"
#include "devio/vendor_wrappers.h"
#include "settings/firmware_set.h"
#include "settings/linux_tool_packages.h"
#include "tests/core/engine/engine_kit.h"
#include "tests/support/signed_code.h"

namespace enginekit {

struct SignedImages {
    std::vector<uint8_t> dramSet, pretest;
    uint8_t dramSetOptions[2] = {};
    uint8_t pretestKeyRecord[kCodeKeyRecordSize] = {};
    uint32_t capacity = 0;
    std::string failure;
    bool ok() const { return failure.empty(); }
};

// A package signed with the kit's key set A, as the drives take it.
inline std::vector<uint8_t> Package(int kind, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> package(kPackageHeaderSize + body.size());
    const uint8_t publicKey[256] = {};
    BuildPackageHeader(kind, 0, publicKey, package.data());
    CalcSHA256(body.data(), static_cast<uint32_t>(body.size()), package.data() + 48);
    testsupport::SignPackageHeader(package.data(), testsupport::KitKeySetPem('a'));
    std::copy(body.begin(), body.end(), package.begin() + kPackageHeaderSize);
    return package;
}

inline const SignedImages& SharedSignedImages() {
    static const SignedImages images = [] {
        SignedImages s;
        const Kit& kit = SharedKit();
        if (!kit.ok()) {
            s.failure = kit.failure;
            return s;
        }
        const std::string source = kit.folder + "/Firmware/7093/OriginalFW/";
        std::vector<uint8_t> dramSet = ReadImage(source + "DRAMSET7093.bin");
        std::vector<uint8_t> pretest = ReadImage(source + "PTEST7093.bin");
        std::vector<uint8_t> boot = ReadImage(source + "BootISP7093.bin");
        if (dramSet.empty() || pretest.empty() || boot.empty()) {
            s.failure = "kit pieces missing";
            return s;
        }
        dramSet.resize(PackageReadLimit(kPackageDramSet), 0);
        s.dramSet = Package(kPackageDramSet, dramSet);
        pretest.resize(131072, 0);  // its first 128 KiB, zero-filled
        boot.resize(kBootIspSize, 0);
        pretest.insert(pretest.end(), boot.begin(), boot.end());
        pretest.resize(PackageReadLimit(kPackagePretest), 0);
        s.pretest = Package(kPackagePretest, pretest);

        FirmwareSetConfig config;
        if (!LoadFirmwareSetConfig("FullProduction", config) ||
            !CalcCapacitySectors(config.options, &s.capacity) ||
            BuildSignedRunRecords(config, s.dramSetOptions, s.pretestKeyRecord) !=
                RunRecords::kBuilt) {
            s.failure = "configuration did not load";
            return s;
        }
        return s;
    }();
    return images;
}

}  // namespace enginekit
