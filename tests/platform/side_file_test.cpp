// The raw reads of a settings file: each asks for a pass that only the
// declared reader and the side-file readers make, and a side file's reader
// reads that one file, never a file a person edits by its declared fields.
#include "platform/side_file.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

#include "platform/error.h"
#include "tests/support/temp_dir.h"

namespace {

using platform::ini::ReadPass;
using platform::ini::SideFile;
using platform::ini::SideFileReader;

// No road to a raw read compiles without a pass, and nobody but the readers
// can make one.
static_assert(!std::is_default_constructible_v<ReadPass>);
static_assert(!std::is_invocable_v<decltype(&platform::GetPrivateProfileInt), const char*,
                                   const char*, int32_t, const char*>);
static_assert(!std::is_invocable_v<decltype(&platform::GetPrivateProfileString), const char*,
                                   const char*, const char*, char*, uint32_t, const char*>);
static_assert(std::is_invocable_v<decltype(&platform::GetPrivateProfileInt), ReadPass, const char*,
                                  const char*, int32_t, const char*>);

TEST(SideFileTest, EachReaderReadsItsOneFileAndNoFileOfDeclaredFields) {
    struct Case {
        SideFile file;
        const char* path;
        bool its;
    };
    const Case cases[] = {
        {SideFile::kWwnTable, "C:\\Mastrel\\WWN.ini", true},
        {SideFile::kWwnTable, "/opt/mastrel/wwn.INI", true},
        {SideFile::kWwnTable, "/opt/mastrel/VUV_IR/Setting.set", false},
        {SideFile::kTcpIp, "\\TCPIP.def", true},
        {SideFile::kTcpIp, "\\default.ini", false},
        {SideFile::kBypassMap, "C:\\VRX_Port_Info\\BypassVol.map", true},
        {SideFile::kFixedPorts, "C:\\VRX_Port_Info\\FixUsbPort.set", true},
        {SideFile::kFixedPorts, "C:\\VRX_Port_Info\\Setting.set", false},
        {SideFile::kFlashDatabase, "\\FlashDB\\7093\\Flash.SET", true},
        {SideFile::kCssDefinition, "\\Firmware\\7093\\CSSDef.SET", true},
        {SideFile::kDebugArguments, "\\VUV_IR\\Arg.set", true},
        {SideFile::kDebugCommands, "/home/eng/erase.cmd", true},
        {SideFile::kMesClient, "/opt/mes/MESAPP.ini", true},
        {SideFile::kBadBlocks, "/tmp/port1.bad", true},
        {SideFile::kBadBlocks, "/tmp/.bad", false},
        {SideFile::kAssembly, "\\DAD\\Line3.ini", true},
        {SideFile::kAssembly, "\\Config\\Line3.ini", false},
        {SideFile::kQcSettings, "\\QC\\Station2.ini", true},
        {SideFile::kQcSettings, "/home/qc/saved.ini", true},
        {SideFile::kQcSettings, "\\Config\\FullProduction.ini", false},
        {SideFile::kQcSettings, "/opt/mastrel/config/FullProduction.ini", false},
        {SideFile::kQcSettings, "\\CID\\VX7081.ini", false},
        {SideFile::kQcSettings, "\\default.ini", false},
        {SideFile::kRig, "/tmp/healthy.rig", true},
        {SideFile::kRig, "/tmp/VUV_IR/setting.SET", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::ini::IsSideFile(c.file, c.path), c.its) << c.path;
    }
}

// A reader handed a file of declared fields reads it as missing, with 87,
// whatever the file holds: a value read raw would pass its field by.
TEST(SideFileTest, AFileOfDeclaredFieldsReadsAsMissing) {
    testsupport::TempDir dir;
    const std::string wwn = dir.write("WWN.ini", "[WWN]\r\nWWN16=AA\r\n");
    const std::string setting = dir.write("VUV_IR/Setting.set", "[WWN]\r\nWWN16=BB\r\n");
    const SideFileReader its(SideFile::kWwnTable, wwn);
    EXPECT_EQ(its.loadError(), 0u);
    EXPECT_EQ(its.GetString("WWN", "WWN16"), "AA");
    char text[8] = {};
    EXPECT_EQ(its.String("WWN", "WWN16", "", text, sizeof text), 2u);
    EXPECT_STREQ(text, "AA");

    const SideFileReader other(SideFile::kWwnTable, setting);
    EXPECT_EQ(other.loadError(), static_cast<uint32_t>(platform::kErrorInvalidParameter));
    EXPECT_EQ(other.Get("WWN", "WWN16"), std::nullopt);
    EXPECT_EQ(other.String("WWN", "WWN16", "none", text, sizeof text), 4u);
    EXPECT_STREQ(text, "none");
    EXPECT_EQ(other.Int("WWN", "WWN16", -1), -1);
    EXPECT_TRUE(other.Sections().empty());
}

}  // namespace
