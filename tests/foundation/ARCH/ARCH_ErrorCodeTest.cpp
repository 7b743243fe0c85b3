/*
 * Checks the archive error codes: their message table, the narrow and wide texts built from a code
 * and a kind, and the questions an error answers about itself. An error pairs a number, from the
 * archive table or from Win32, with a kind that says where it arose. The table is checked once as
 * a whole by rule and again by a few rows written out by hand, so an error that is consistent
 * across the table still shows.
 */
#include <gtest/gtest.h>

#include "ARCH/ARCH_ErrorCode.h"
#include "ARCH/ARCH_Messages.h"
#include "testsupport/MessageTableCheck.h"
#include "win32/Win32Error.h"

// The table holds one row for each code from 1054000 to 1054081, and each
// renders its text.
TEST(ARCH_ErrorCode, EveryArchiveCodeRendersItsText)
{
    const PlatformMessageTable& table = ARCH_Messages();
    testsupport::ExpectMessageTable(table, "ARCH_MSG_", 1054000, 1054081);
    // The range includes both ends: 1054081 - 1054000 + 1 = 82.
    EXPECT_EQ(table.size(), 82u);
    // Counts up by one for each row, so the rows must stand in ascending order without gaps or
    // duplicates.
    uint32_t expected = ARCH_MSG_TAPE_FORMAT_INVALID;
    for (const PlatformMessageRow& row : table) {
        EXPECT_EQ(row.code, expected++) << row.name;
        EXPECT_STREQ(ARCH_ErrorCode::ArchiveCodeText(row.code), row.text);
        EXPECT_EQ(ARCH_ErrorCode(row.code, ARCH_KindLogic).ToString(),
                  " Error " + std::to_string(row.code) + " - " + row.text + " (Logic)");
    }
}

// Rows pinned by hand, so that a slip in the table's numbers or texts shows.
TEST(ARCH_ErrorCode, PinnedArchiveCodes)
{
    testsupport::ExpectPinnedRows(
        ARCH_Messages(),
        {
            {ARCH_MSG_TAPE_FORMAT_INVALID, 1054000, "ARCH_MSG_TAPE_FORMAT_INVALID", "Tape format invalid."},
            {ARCH_MSG_VERIFY_CRC_MISMATCH, 1054021, "ARCH_MSG_VERIFY_CRC_MISMATCH",
             "CRC-32s computed during write and verify don't match."},
            {ARCH_MSG_UNRECOVERABLE, 1054047, "ARCH_MSG_UNRECOVERABLE", "General unrecoverable error."},
            {ARCH_MSG_INVALID_JOB_TICKET, 1054058, "ARCH_MSG_INVALID_JOB_TICKET", "Invalid job ticket."},
            {ARCH_MSG_VERIFY_SIZE_MISMATCH, 1054069, "ARCH_MSG_VERIFY_SIZE_MISMATCH",
             "Filesizes do not match between write and verify."},
            {ARCH_MSG_JDF_SERVER_BUSY, 1054081, "ARCH_MSG_JDF_SERVER_BUSY",
             "Unable to update JDF file, JDF server is busy, omitting JDF file."},
        });
}

TEST(ARCH_ErrorCode, RenderingTable)
{
    // The narrow text ends with the kind. With no kind given, a Win32 code shows Win32 and an
    // archive code shows unknown. The wide text adds the message only for Win32 codes that have
    // one, so archive codes and 65535 give just the number. Code 1054082 lies one past the table
    // and gets the placeholder text but keeps its kind.
    struct Row {
        uint32_t code;
        int32_t kind;
        const char* text;
        const wchar_t* wide;
    } rows[] = {
        {0, ARCH_KindTape, " No errors (0)", L" 0"},
        {ARCH_MSG_WRITE_PROTECTED, ARCH_KindTape, " Error 1054026 - Medium is write protected. (tape)", L" 1054026"},
        {ERROR_ACCESS_DENIED, ARCH_KindNone, " Error 5 - Access is denied. (Win32)", L" 5 - Access is denied."},
        {ERROR_ACCESS_DENIED, ARCH_KindDisk, " Error 5 - Access is denied. (disk)", L" 5 - Access is denied."},
        {ERROR_NO_DATA_DETECTED, ARCH_KindTape, " Error 1104 - No more data is on the tape. (tape)", L" 1104 - No more data is on the tape."},
        {ARCH_MSG_JDF_SERVER_BUSY + 1, ARCH_KindLogic, " Error 1054082 - *** unrecognized error code ***. (Logic)", L" 1054082"},
        {ARCH_MSG_JDF_SERVER_BUSY, ARCH_KindNone, " Error 1054081 - Unable to update JDF file, JDF server is busy, omitting JDF file. (unknown)", L" 1054081"},
        {ARCH_MSG_DATABASE_UNREACHABLE, ARCH_KindRsm, " Error 1054046 - Cannot connect to database. (RSM)", L" 1054046"},
        {ARCH_MSG_DATABASE_UNREACHABLE, ARCH_KindConfig, " Error 1054046 - Cannot connect to database. (Config)", L" 1054046"},
        {0xFFFF, ARCH_KindNone, " Error 65535 - Error translating Win32 error code (Win32)", L" 65535"},
    };
    for (const auto& r : rows) {
        ARCH_ErrorCode e(r.code, r.kind);
        EXPECT_EQ(e.ToString(), r.text);
        EXPECT_EQ(e.ToWString(), r.wide);
    }
}

TEST(ARCH_ErrorCode, KindFollowsTheCode)
{
    // Code 0 means no error, so the tape kind passed with it is dropped.
    ARCH_ErrorCode none(0, ARCH_KindTape);
    EXPECT_EQ(none.GetKind(), ARCH_KindNone);
    EXPECT_FALSE(none.IsError());
    ARCH_ErrorCode e(ERROR_ACCESS_DENIED, ARCH_KindDisk);
    // Kind and origin are separate: a Win32 code reported for a disk answers yes to both
    // questions.
    EXPECT_TRUE(e.IsDiskError());
    EXPECT_TRUE(e.IsWin32Error());
    EXPECT_FALSE(e.IsTapeError());
    // Set replaces both code and kind, so nothing of the disk error remains.
    e.Set(ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindTape);
    EXPECT_TRUE(e.IsTapeError());
    EXPECT_FALSE(e.IsWin32Error());
    e.Clear();
    EXPECT_FALSE(e.IsError());
    EXPECT_EQ(e.GetKind(), ARCH_KindNone);
}
