#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "win32/Windows.h"

namespace {

std::wstring SystemText(DWORD code, DWORD flags)
{
    wchar_t* message = nullptr;
    DWORD n = FormatMessageW(flags | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code,
                             LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    std::wstring text = n ? std::wstring(message, n) : L"<none>";
    LocalFree(message);
    return text;
}

DWORD FromString(const wchar_t* format, wchar_t* out, DWORD size, ...)
{
    va_list args;
    va_start(args, size);
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, out, size, &args);
    va_end(args);
    return n;
}

}  // namespace

TEST(Win32Messages, SystemTextsEndLikeTheSystemsUnlessWidthIsLimited)
{
    EXPECT_EQ(SystemText(5, 0), L"Access is denied.\r\n");
    EXPECT_EQ(SystemText(5, FORMAT_MESSAGE_MAX_WIDTH_MASK), L"Access is denied.");
    EXPECT_EQ(SystemText(2, FORMAT_MESSAGE_MAX_WIDTH_MASK), L"The system cannot find the file specified.");
    EXPECT_EQ(SystemText(1104, FORMAT_MESSAGE_MAX_WIDTH_MASK), L"No more data is on the tape.");
}

TEST(Win32Messages, UnknownCodeFailsWithMessageNotFound)
{
    SetLastError(0);
    EXPECT_EQ(SystemText(0x7FFF0001, 0), L"<none>");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
    EXPECT_EQ(Win32SystemMessageText(0x7FFF0001), nullptr);
}

TEST(Win32Messages, CallerBufferTooSmallIsRefused)
{
    wchar_t small[4];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, 5, 0, small, 4, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Win32Messages, InsertsAndEscapesOfAFormatString)
{
    wchar_t out[128];
    DWORD n = FromString(L"%2 then %1%%%0ignored", out, 128, L"first", L"second");
    EXPECT_EQ(std::wstring(out, n), L"second then first%");
}

TEST(Win32Messages, NarrowFormIsUtf8)
{
    char* message = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             nullptr, 32, 1033, reinterpret_cast<LPSTR>(&message), 0, nullptr);
    ASSERT_GT(n, 0u);
    EXPECT_STREQ(message, "The process cannot access the file because it is being used by another process.");
    LocalFree(message);
}

TEST(Win32Errors, ErrnoMapsToWin32CodesAndLastErrorIsPerThread)
{
    struct Row { int e; DWORD code; } rows[] = {
        {ENOENT, ERROR_FILE_NOT_FOUND}, {EACCES, ERROR_ACCESS_DENIED}, {ENOSPC, ERROR_DISK_FULL},
        {EEXIST, ERROR_ALREADY_EXISTS}, {ENOTEMPTY, ERROR_DIR_NOT_EMPTY}, {EROFS, ERROR_WRITE_PROTECT},
        {EIO, ERROR_IO_DEVICE}, {EINVAL, ERROR_INVALID_PARAMETER}, {0, ERROR_SUCCESS}};
    for (const Row& r : rows) {
        EXPECT_EQ(Win32ErrorFromErrno(r.e), r.code) << r.e;
    }
    SetLastError(42);
    DWORD seen = 0;
    std::thread([&] { seen = GetLastError(); }).join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), 42u);
}
