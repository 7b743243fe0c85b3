/*
 * Tests the system message texts, the mapping from errno to Win32 codes and the lookup table
 * behind the messages. Two helpers wrap FormatMessageW, one for texts looked up by code and one
 * for format strings with inserts, so the tests can compare whole strings. The system table is
 * checked both by a few fixed rows and by a walk over its full length, while a small table built
 * here covers gaps, empty texts and wrong order.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>

#include "testsupport/MessageTableCheck.h"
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

// The inserts must be wide strings, as the format's %1 and %2 read them from the argument list.
// They are counted from the first argument after size.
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
    // The width flag takes off the closing line break that the plain call returns.
    EXPECT_EQ(SystemText(5, FORMAT_MESSAGE_MAX_WIDTH_MASK), L"Access is denied.");
    EXPECT_EQ(SystemText(2, FORMAT_MESSAGE_MAX_WIDTH_MASK), L"The system cannot find the file specified.");
    EXPECT_EQ(SystemText(1104, FORMAT_MESSAGE_MAX_WIDTH_MASK), L"No more data is on the tape.");
}

TEST(Win32Messages, UnknownCodeFailsWithMessageNotFound)
{
    // Clearing the value first means that the code seen below was set by this lookup and not left
    // from an earlier call.
    SetLastError(0);
    EXPECT_EQ(SystemText(0x7FFF0001, 0), L"<none>");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
    EXPECT_EQ(Win32SystemMessageText(0x7FFF0001), nullptr);
}

TEST(Win32Messages, CallerBufferTooSmallIsRefused)
{
    wchar_t small[4];
    // The text has 17 characters and a terminator, far more than the 4 offered; the call returns 0
    // instead of a shortened text.
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, 5, 0, small, 4, nullptr), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(Win32Messages, InsertsAndEscapesOfAFormatString)
{
    wchar_t out[128];
    // %2 gives "second", %1 gives "first", %% a single percent sign, and %0 ends the message
    // there, so "ignored" never appears.
    DWORD n = FromString(L"%2 then %1%%%0ignored", out, 128, L"first", L"second");
    EXPECT_EQ(std::wstring(out, n), L"second then first%");
}

TEST(Win32Messages, NarrowFormIsUtf8)
{
    char* message = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             nullptr, 32, 1033, reinterpret_cast<LPSTR>(&message), 0, nullptr);
    // Stops the test on failure, before the pointer is read as a string.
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
    // A new thread starts with its own last error of 0, and the 42 set here survives it.
    std::thread([&] { seen = GetLastError(); }).join();
    EXPECT_EQ(seen, 0u);
    EXPECT_EQ(GetLastError(), 42u);
}

// A few rows pinned by hand: the system's numbers, names and texts.
TEST(Win32Messages, PinnedRowsOfTheSystemTable)
{
    // Each row gives the constant and its number separately, so that the header's value and the
    // table's code can both be held against the number.
    testsupport::ExpectPinnedRows(
        PlatformSystemMessages(),
        {
            {ERROR_FILE_NOT_FOUND, 2, "ERROR_FILE_NOT_FOUND", "The system cannot find the file specified."},
            {ERROR_SHARING_VIOLATION, 32, "ERROR_SHARING_VIOLATION",
             "The process cannot access the file because it is being used by another process."},
            {WAIT_TIMEOUT, 258, "WAIT_TIMEOUT", "The wait operation timed out."},
            {ERROR_NO_DATA_DETECTED, 1104, "ERROR_NO_DATA_DETECTED", "No more data is on the tape."},
            {NERR_NetNameNotFound, 2310, "NERR_NetNameNotFound", "This shared resource does not exist."},
            {WSAHOST_NOT_FOUND, 11001, "WSAHOST_NOT_FOUND", "No such host is known."},
            {TYPE_E_TYPEMISMATCH, 0x80028CA0u, "TYPE_E_TYPEMISMATCH", "Type mismatch."},
        });
    // The HRESULT keeps its negative value, as the registry calls answer it.
    EXPECT_EQ(TYPE_E_TYPEMISMATCH, -2147316576L);
    EXPECT_EQ(NO_ERROR, ERROR_SUCCESS);
}

// Every row is found by its code, and FormatMessage answers its text.
TEST(Win32Messages, EveryRowOfTheSystemTableIsFoundAndFormatted)
{
    const PlatformMessageTable& table = PlatformSystemMessages();
    // Keeps the loop below from passing on an empty or nearly empty table.
    ASSERT_GT(table.size(), 100u);
    for (const PlatformMessageRow& row : table) {
        // Comparing addresses, not contents, means a second row with the same code would fail
        // here.
        EXPECT_EQ(table.Find(row.code), &row) << row.name;
        ASSERT_NE(*row.text, '\0') << row.name;
        EXPECT_EQ(SystemText(row.code, FORMAT_MESSAGE_MAX_WIDTH_MASK), PlatformUtf8ToWide(row.text)) << row.name;
    }
}

TEST(Win32MessageTable, LooksUpNamesAndTextsAndChecksItsRows)
{
    // The codes leave holes at 1001 and from 1003 to 1004, so a lookup can also miss between two
    // rows.
    static constexpr PlatformMessageRow kRows[] = {
        {1000, "TEST_MSG_FIRST", "First text."},
        {1002, "TEST_MSG_NO_TEXT", ""},
        {1005, "TEST_MSG_LAST", "Last text."},
    };
    static_assert(PlatformMessageRowsAscending(kRows));
    constexpr PlatformMessageTable table(kRows);
    EXPECT_EQ(table.size(), 3u);
    EXPECT_STREQ(table.Name(1000), "TEST_MSG_FIRST");
    EXPECT_STREQ(table.Text(1005), "Last text.");
    EXPECT_STREQ(table.Name(1002), "TEST_MSG_NO_TEXT");
    // An empty text is answered as null, though the row exists and its name is still found.
    EXPECT_EQ(table.Text(1002), nullptr);
    // Covers codes below the first row, in the holes, just past the last row and at both ends of
    // the 32-bit range.
    for (uint32_t missing : {0u, 999u, 1001u, 1003u, 1006u, 0xFFFFFFFFu}) {
        EXPECT_EQ(table.Find(missing), nullptr) << missing;
        EXPECT_EQ(table.Name(missing), nullptr) << missing;
        EXPECT_EQ(table.Text(missing), nullptr) << missing;
    }

    // A code written twice or rows out of order fail.
    static constexpr PlatformMessageRow kTwice[] = {{1000, "A", ""}, {1000, "B", ""}};
    static constexpr PlatformMessageRow kBackwards[] = {{1001, "A", ""}, {1000, "B", ""}};
    // The order has to be strict: equal neighbours are refused just like falling ones, and that at
    // compile time.
    static_assert(!PlatformMessageRowsAscending(kTwice));
    static_assert(!PlatformMessageRowsAscending(kBackwards));
}
