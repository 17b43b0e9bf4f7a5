// libQuorix.so as its callers see it: loaded by its Windows name, bound by
// name, called from many threads. This program does not link the library's
// code; it reads the key set the library was built with.
#include <gmock/gmock.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "platform/dynlib.h"
#include "quorix/quorix.h"
#include "sim/package/package_writer.h"
#include "tests/quorix/support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace quorix_test;
namespace dl = platform::dynlib;

const std::string kLibrary = std::string(QUORIX_LIBRARY_DIR) + "/libQuorix.so";

Bytes KeySetHex(const std::string& name) {
    std::istringstream lines(ReadText(std::string(QUORIX_KEY_SET_DIR) + "/" + name));
    std::string digits;
    for (std::string line; std::getline(lines, line);) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (line[line.find_first_not_of(" \t\r")] == '#') continue;
        for (char c : line)
            if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    }
    Bytes bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

struct Exports {
    Get_Quorix_Version_Fn version = nullptr;
    Get_Quorix_Project_Name_Fn projectName = nullptr;
    Quorix_Decrypt_Frame_Image_Fn decryptFrameImage = nullptr;
    Quorix_Verify_ISP_Fn verifyIsp = nullptr;
    Quorix_RSA_ISP_Fn rsaIsp = nullptr;
    Quorix_RSA_Unlock_Fn rsaUnlock = nullptr;
    Quorix_Gen_SK_MAP_Fn genSkMap = nullptr;
    Get_Quorix_TCG_Status_Fn tcgStatus = nullptr;
};

class QuorixLibraryTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The library's diagnostics go to a file, so that the threads below
        // run its logger too and the lines they leave can be counted.
        logDir_ = std::make_unique<testsupport::TempDir>();
        logPath_ = *logDir_ / "quorix.log";
        ::setenv("MASTREL_DEBUG", logPath_.c_str(), 1);
        handle_ = dl::LoadLibrary(std::string(QUORIX_LIBRARY_DIR) + "\\Quorix.dll");
        ASSERT_NE(handle_, nullptr) << dl::LastLoadError();
        // As the program binds them: the plain name, then with the underscore.
        auto bind = [](const char* name) { return dl::BindExport(handle_, name); };
        q_.version = reinterpret_cast<Get_Quorix_Version_Fn>(bind("Get_Quorix_Version"));
        q_.projectName =
            reinterpret_cast<Get_Quorix_Project_Name_Fn>(bind("Get_Quorix_Project_Name"));
        q_.decryptFrameImage =
            reinterpret_cast<Quorix_Decrypt_Frame_Image_Fn>(bind("Quorix_Decrypt_Frame_Image"));
        q_.verifyIsp = reinterpret_cast<Quorix_Verify_ISP_Fn>(bind("Quorix_Verify_ISP"));
        q_.rsaIsp = reinterpret_cast<Quorix_RSA_ISP_Fn>(bind("Quorix_RSA_ISP"));
        q_.rsaUnlock = reinterpret_cast<Quorix_RSA_Unlock_Fn>(bind("Quorix_RSA_Unlock"));
        q_.genSkMap = reinterpret_cast<Quorix_Gen_SK_MAP_Fn>(bind("Quorix_Gen_SK_MAP"));
        q_.tcgStatus = reinterpret_cast<Get_Quorix_TCG_Status_Fn>(bind("Get_Quorix_TCG_Status"));
    }
    static void TearDownTestSuite() {
        if (handle_) dl::FreeLibrary(handle_);
        handle_ = nullptr;
        ::unsetenv("MASTREL_DEBUG");
        logDir_.reset();
    }
    void SetUp() override {
        ASSERT_TRUE(q_.version && q_.projectName && q_.decryptFrameImage && q_.verifyIsp &&
                    q_.rsaIsp && q_.rsaUnlock && q_.genSkMap && q_.tcgStatus);
    }

    static inline dl::Handle handle_ = nullptr;
    static inline std::unique_ptr<testsupport::TempDir> logDir_;
    static inline std::string logPath_;
    static inline Exports q_;
};

TEST(QuorixExportsTest, TheLibraryExportsExactlyTheEightNames) {
    FILE* pipe = ::popen(("nm -D --defined-only '" + kLibrary + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        names.insert(name.empty() ? address : name);
    }
    ASSERT_EQ(::pclose(pipe), 0);
    EXPECT_THAT(names, ::testing::UnorderedElementsAre(
                           "_Get_Quorix_Version", "_Get_Quorix_Project_Name",
                           "_Quorix_Decrypt_Frame_Image", "_Quorix_Verify_ISP", "_Quorix_RSA_ISP",
                           "_Quorix_RSA_Unlock", "_Quorix_Gen_SK_MAP", "_Get_Quorix_TCG_Status"));
}

TEST_F(QuorixLibraryTest, TheBuiltFileEndsInItsAttributeBlock) {
    const std::string file = ReadText(kLibrary);
    ASSERT_GE(file.size(), 1376u);
    const std::string block = file.substr(file.size() - 1376);
    const Bytes id = KeySetHex("attribute_id.hex");
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 32), id);
    EXPECT_EQ(static_cast<uint8_t>(block[32]), QUORIX_TCG_FLAGS);
    EXPECT_EQ(block.substr(33), std::string(1376 - 33, '\0'));
    EXPECT_EQ(q_.tcgStatus(), QUORIX_TCG_FLAGS & 1);
}

TEST_F(QuorixLibraryTest, InformationQueries) {
    int version[4] = {};
    ASSERT_EQ(q_.version(version), 1);
    EXPECT_THAT(version, ::testing::ElementsAre(2, 0, 4, 0));
    char name[10];
    int length = 10;
    ASSERT_EQ(q_.projectName(name, &length), 1);
    EXPECT_EQ(std::string(name, 10), "VX7093_B27");
}

// Everything a production run asks of the library, once.
struct RoundTrip {
    std::string pem = DemoFactoryKey().PemBuffer();
    Bytes ispKey = KeySetHex("isp_key.hex");

    Bytes IspFile() const { return MakeIspFile(ispKey, ispKey); }
    static Bytes Image() {
        Bytes image(789504, 0x22);
        std::fill(image.begin(), image.begin() + 656, 0);
        std::fill(image.begin() + 656, image.begin() + 1024, 0xFF);
        PutU32(image.data() + 656, 5);
        PutU32(image.data() + 660, 1024);
        std::fill(image.begin() + 664, image.begin() + 704, 0);
        PutU32(image.data() + 1024, 512);
        PutU32(image.data() + 1028, 655872);
        return image;
    }

    // Empty when everything answered as it should; else what did not.
    std::string Run(const Exports& q, const std::string& packagePath) const {
        std::string failures;
        if (!packagePath.empty() && q.decryptFrameImage(packagePath.c_str()) != 0)
            failures += "package ";
        Bytes isp = IspFile();
        if (q.verifyIsp(isp.data()) != 0) failures += "verify ";
        isp[100] ^= 1;
        if (q.verifyIsp(isp.data()) != QVI_FAIL_CORE1_HMAC_ISP) failures += "verify-tampered ";
        Bytes image = Image();
        if (q.rsaIsp(image.data(), static_cast<unsigned>(image.size()), pem.data(), 2048) != 0 ||
            !VerifyWithModulus(image.data() + image.size() - 1024,
                               image.data() + image.size() - 1024 + 272,
                               Sha256(image.data(), image.size() - 1024)))
            failures += "isp ";
        Bytes unlock(1536, 0x5A);
        if (q.rsaUnlock(unlock.data(), pem.data(), 2048) != 0 ||
            !VerifyWithModulus(unlock.data() + 512, unlock.data() + 772,
                               Sha256(unlock.data(), 512)))
            failures += "unlock ";
        Bytes map(4096);
        if (q.genSkMap(map.data(), pem.data(), 2048) != 0) failures += "skmap ";
        int version[4];
        if (q.version(version) != 1) failures += "version ";
        int length = 0;
        if (q.projectName(nullptr, &length) != 1 || length != 10) failures += "name ";
        if (q.tcgStatus() != (QUORIX_TCG_FLAGS & 1)) failures += "tcg ";
        return failures;
    }
};

// A program folder for the library (MASTREL_HOME) and a package for it, when
// the key set carries the private package key.
struct PackageHome {
    testsupport::TempDir home;
    testsupport::TempDir store;
    std::string packagePath;
    std::vector<sim::package::PackageFile> files = {
        {"Firmware\\7093\\OriginalFW\\ISP7093.bin", std::string(4000, 'I')},
        {"Config\\Demo.ini", "[TEST]\r\n"}};

    PackageHome() {
        const std::string keyPath = std::string(QUORIX_KEY_SET_DIR) + "/package_private.pem";
        if (!std::filesystem::exists(keyPath)) return;
        auto package = sim::package::Build(files, ReadText(keyPath));
        if (!package) return;
        packagePath = store.write("Package.pkg", *package);
        ::setenv("MASTREL_HOME", home.path().c_str(), 1);
    }
    ~PackageHome() { ::unsetenv("MASTREL_HOME"); }
};

TEST_F(QuorixLibraryTest, ProductionRoundTripThroughTheExports) {
    PackageHome package;
    if (package.packagePath.empty()) GTEST_SKIP() << "the key set has no package_private.pem";
    RoundTrip trip;
    EXPECT_EQ(trip.Run(q_, package.packagePath), "");
    EXPECT_EQ(testsupport::TempDir::read(package.home / "Config/Demo.ini"), "[TEST]\r\n");
    EXPECT_EQ(testsupport::TempDir::read(package.home / "Firmware/7093/OriginalFW/ISP7093.bin"),
              package.files[0].data);
}

// Every whole line of the library's log after byte `from`, counted by text.
std::map<std::string, int> LogLines(const std::string& path, size_t from) {
    const std::string log = testsupport::TempDir::read(path);
    std::map<std::string, int> lines;
    std::istringstream in(from <= log.size() ? log.substr(from) : std::string());
    for (std::string line; std::getline(in, line);) ++lines[line];
    return lines;
}

TEST_F(QuorixLibraryTest, EveryExportFromSixteenThreadsAtOnce) {
    PackageHome package;  // set before the threads start: the environment is not theirs to change
    RoundTrip trip;
    const size_t logStart = testsupport::TempDir::read(logPath_).size();
    std::atomic<int> ready{0};
    std::vector<std::string> failures(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < 16) std::this_thread::yield();
            for (int round = 0; round < 2; ++round)
                failures[t] += trip.Run(q_, package.packagePath);
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 16; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
    if (!package.packagePath.empty()) {
        EXPECT_EQ(testsupport::TempDir::read(package.home / "Config/Demo.ini"), "[TEST]\r\n");
    }

    // Each of the 32 rounds logged its lines whole: none lost, none torn.
    constexpr int kRounds = 16 * 2;
    std::map<std::string, int> expected = {
        {"[Quorix]Verify_ISP Entry", 2 * kRounds},
        {"[Quorix]Verify_ISP QVI_FAIL_CORE1_HMAC_ISP", kRounds},
        {"[Quorix]RSA_ISP Entry", kRounds},
        {"[Quorix]RSA_Unlock Entry", kRounds},
        {"[Quorix]RSA_Gen_SK_MAP Entry", kRounds},
        {"[Quorix]Do_Get_Quorix_TCG_Status entry", kRounds},
        {"[Quorix]Do_Get_Quorix_TCG_Status End", kRounds},
    };
    if (QUORIX_TCG_FLAGS & 1) expected["[Quorix]TCG=TRUE"] = kRounds;
    EXPECT_EQ(LogLines(logPath_, logStart), expected);
}

}  // namespace
