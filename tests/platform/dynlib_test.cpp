/*
 * Checks how a Windows library name becomes the path of a shared object, and how the exports of a
 * loaded library are found. The tests that load something ask for Fixture.dll by its Windows name,
 * bind functions through the returned handle and call them, then free the handle. Failed calls are
 * judged by their null result together with the last error code or the load error text.
 */
#include "platform/dynlib.h"

#include <filesystem>

#include "platform/error.h"
#include "tests/support/temp_dir.h"

namespace dl = platform::dynlib;

namespace {

TEST(DynlibTest, WindowsNamesMapToSharedObjectsInTheSameFolder) {
    // Backslashes become slashes, "lib" goes before the last part and the ending turns into ".so",
    // also from ".DLL". A name that already ends in ".so" comes back as it was, with no second
    // "lib".
    EXPECT_EQ(dl::MapLibraryName("/opt/m\\Quorix\\Quorix.dll"), "/opt/m/Quorix/libQuorix.so");
    EXPECT_EQ(dl::MapLibraryName("/opt/m\\MSSHA256DLL.DLL"), "/opt/m/libMSSHA256DLL.so");
    EXPECT_EQ(dl::MapLibraryName("/opt/m/libX.so"), "/opt/m/libX.so");
}

TEST(DynlibTest, BindsExportsAsWrittenOrWithALeadingUnderscore) {
    dl::Handle h = dl::LoadLibrary(std::string(FIXTURE_LIBRARY_DIR) + "\\Fixture.dll");
    ASSERT_NE(h, nullptr) << dl::LastLoadError();

    auto plain = reinterpret_cast<int (*)()>(dl::BindExport(h, "Plain"));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain(), 41);
    auto underscored = reinterpret_cast<int (*)()>(dl::BindExport(h, "Underscored"));
    ASSERT_NE(underscored, nullptr);
    // The fixture exports only _Underscored, so 42 shows that BindExport went on to the
    // underscored name after the plain one failed.
    EXPECT_EQ(underscored(), 42);

    EXPECT_EQ(dl::GetProcAddress(h, "Underscored"), nullptr) << "plain lookup tries one name";
    EXPECT_EQ(dl::BindExport(h, "Missing"), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorProcNotFound);
    EXPECT_EQ(dl::FreeLibrary(h), 1);
}

TEST(DynlibTest, FallsBackToTheNameWithoutLibPrefix) {
    testsupport::TempDir dir;
    std::filesystem::copy_file(std::string(FIXTURE_LIBRARY_DIR) + "/libFixture.so",
                               dir.path() + "/Fixture.so");
    // The folder holds Fixture.so but no libFixture.so, so this load can succeed only through the
    // second name.
    dl::Handle h = dl::LoadLibrary(dir.path() + "\\Fixture.dll");
    ASSERT_NE(h, nullptr) << dl::LastLoadError();
    dl::FreeLibrary(h);
}

TEST(DynlibTest, MissingLibraryReportsModuleNotFound) {
    testsupport::TempDir dir;
    EXPECT_EQ(dl::LoadLibrary(dir.path() + "\\Quorix\\Quorix.dll"), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorModNotFound);
    EXPECT_FALSE(dl::LastLoadError().empty());
    // A file that is not a library is refused the same way.
    dir.write("Bad/libBad.so", "not an ELF file");
    EXPECT_EQ(dl::LoadLibrary(dir.path() + "\\Bad\\Bad.dll"), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorModNotFound);
}

}  // namespace
