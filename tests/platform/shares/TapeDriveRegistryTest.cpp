#include <gtest/gtest.h>

#include <string>

#include "shares/ShareRegistry.h"
#include "shares/TapeDriveRegistry.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace {

void Reg(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{VELMO_REG};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsupport::ChildResult result = testsupport::RunChild(argv);
    ASSERT_EQ(result.exitCode, 0) << result.error;
}

// The drives the operator binds with velmo-reg open through the default
// (registry) table of a program that links the library.
TEST(TapeDriveRegistry, BindingsComeFromTheOperatorsKeys)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv store("VELMO_REGISTRY", dir.file("registry.db"));
    const std::string key = "HKLM\\Software\\Vesk\\Velmo\\Platform\\TapeDrives\\Tape5";
    Reg({"set", key, "Image", "sz", dir.file("five.tap")});
    Reg({"set", key, "CapacityMiB", "dword", "1"});

    PlatformTapeBinding binding;
    DWORD status = 0;
    ASSERT_TRUE(PlatformFindTapeBinding(L"tape5", binding, status));
    EXPECT_EQ(binding.image, dir.file("five.tap"));
    EXPECT_EQ(binding.capacity, 1u << 20);
    EXPECT_FALSE(binding.writeProtected);
    EXPECT_FALSE(PlatformFindTapeBinding(L"Tape6", binding, status));

    HANDLE tape = CreateFileW(L"\\\\.\\Tape5", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(tape, INVALID_HANDLE_VALUE) << GetLastError();
    std::string data(65536, 'd');
    DWORD done = 0;
    EXPECT_TRUE(WriteFile(tape, data.data(), 65536, &done, nullptr));
    // 1 MiB holds 15 such records with their length words, not 16.
    for (int i = 1; i < 15; ++i) {
        ASSERT_TRUE(WriteFile(tape, data.data(), 65536, &done, nullptr)) << i;
    }
    EXPECT_FALSE(WriteFile(tape, data.data(), 65536, &done, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_END_OF_MEDIA));
    CloseHandle(tape);

    Reg({"set", key, "WriteProtected", "dword", "1"});
    Reg({"set", key, "UnknownDrive", "dword", "1"});
    ASSERT_TRUE(PlatformFindTapeBinding(L"Tape5", binding, status));
    EXPECT_TRUE(binding.writeProtected);
    EXPECT_TRUE(binding.unknownDrive);
    Reg({"delete", key, "Image"});
    EXPECT_EQ(CreateFileW(L"\\\\.\\Tape5", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MEDIA_IN_DRIVE));
}

}  // namespace
