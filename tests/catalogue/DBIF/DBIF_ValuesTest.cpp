/*
 * Pins the results of the DBIF layer's value and error helpers against literal codes, texts and
 * numbers. Backend errors are filled in by hand as iDBIF_BackendError, mapped by
 * iDBIF_MapBackendError to a severity, a code and a wait, and that result is then handed to
 * iDBIF_ThrowDBException to see which exception, if any, comes out. The remaining checks cover the
 * message table and the range limits and conversions of sizes, flags, 64-bit decimals and UTF-8
 * text. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "COMN/COMN_UnrecoverableException.h"
#include "DBIF/DBIF_ConversionFunctions.h"
#include "DBIF/DBIF_DBStringUtil.h"
#include "DBIF/DBIF_GBSize.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_RecoverableDBException.h"
#include "DBIF/DBIF_UInt64Decimal.h"
#include "private/iDBIF_DBErrorInfo.h"
#include "testsupport/MessageTableCheck.h"

#include <cerrno>
#include <sqlite3.h>
#include <sstream>

namespace {

// The literal numbers are the point: renumbering a constant still compiles, but fails here. A row
// with a fourth value pins the message text as well.
TEST(DBIF_Messages, RowsKeepTheirCodes)
{
    testsupport::ExpectMessageTable(DBIF_Messages(), "DBIF_MSG_", 1004000, 1004999);
    testsupport::ExpectPinnedRows(DBIF_Messages(),
                                  {
                                      {DBIF_MSG_DUPLICATE_DATA, 1004001, "DBIF_MSG_DUPLICATE_DATA"},
                                      {DBIF_MSG_TEMPORARY_CONFLICT, 1004004, "DBIF_MSG_TEMPORARY_CONFLICT"},
                                      {DBIF_MSG_INVALID_DATABASE, 1004005, "DBIF_MSG_INVALID_DATABASE",
                                       "The database contained by the transaction is not valid."},
                                      {DBIF_MSG_PARENT_KEY_NOT_FOUND, 1004007, "DBIF_MSG_PARENT_KEY_NOT_FOUND"},
                                      {DBIF_MSG_UNHANDLED_ERROR, 1004050, "DBIF_MSG_UNHANDLED_ERROR"},
                                      {DBIF_MSG_WATCHDOG_NOT_STARTED, 1004053, "DBIF_MSG_WATCHDOG_NOT_STARTED"},
                                  });
    // 1004002 lies inside the table's range but has no row, and a code without a row gives a null
    // name.
    EXPECT_EQ(DBIF_Messages().Name(1004002), nullptr);
}

// Severity 1 marks errors worth another try and 2 the final ones. A lock held by another session
// (SQLITE_BUSY, 55P03) asks for a wait of 250, while a serialization failure or deadlock (40001,
// 40P01) can be tried again at once, with wait 0.
TEST(DBIF_ErrorMapping, BackendErrorsMapToCodesAndWaits)
{
    // SQLite rows are told apart by sqliteCode and PostgreSQL rows by sqlState. The deleting flag
    // splits one foreign key error in two: 23503 gives 1004007 normally, but 1004008 when a row
    // was being deleted.
    struct Case {
        DBIF_Backend backend;
        int sqliteCode;
        const char* sqlState;
        bool deleting;
        bool linkLost;
        int severity;
        int code;
        int wait;
    } cases[] = {
        {DBIF_Backend::SQLite, SQLITE_CONSTRAINT_UNIQUE, "", false, false, 2, 1004001, 0},
        {DBIF_Backend::SQLite, SQLITE_CONSTRAINT_PRIMARYKEY, "", false, false, 2, 1004001, 0},
        {DBIF_Backend::SQLite, SQLITE_CONSTRAINT_FOREIGNKEY, "", false, false, 2, 1004007, 0},
        {DBIF_Backend::SQLite, SQLITE_CONSTRAINT_FOREIGNKEY, "", true, false, 2, 1004008, 0},
        {DBIF_Backend::SQLite, SQLITE_CONSTRAINT_CHECK, "", false, false, 2, 1004009, 0},
        {DBIF_Backend::SQLite, SQLITE_BUSY, "", false, false, 1, 1004004, 250},
        {DBIF_Backend::SQLite, SQLITE_BUSY_SNAPSHOT, "", false, false, 1, 1004004, 250},
        {DBIF_Backend::SQLite, SQLITE_LOCKED, "", false, false, 1, 1004004, 250},
        {DBIF_Backend::SQLite, SQLITE_CONSTRAINT_NOTNULL, "", false, false, 2, 1004050, 0},
        {DBIF_Backend::SQLite, SQLITE_ERROR, "", false, false, 2, 1004050, 0},
        {DBIF_Backend::SQLite, SQLITE_FULL, "", false, false, 2, 1004057, 0},
        {DBIF_Backend::SQLite, SQLITE_IOERR_WRITE, "", false, false, 2, 1004050, 0},
        {DBIF_Backend::PostgreSQL, 0, "23505", false, false, 2, 1004001, 0},
        {DBIF_Backend::PostgreSQL, 0, "23503", false, false, 2, 1004007, 0},
        {DBIF_Backend::PostgreSQL, 0, "23503", true, false, 2, 1004008, 0},
        {DBIF_Backend::PostgreSQL, 0, "23514", false, false, 2, 1004009, 0},
        {DBIF_Backend::PostgreSQL, 0, "22003", false, false, 2, 1004009, 0},
        {DBIF_Backend::PostgreSQL, 0, "55P03", false, false, 1, 1004004, 250},
        {DBIF_Backend::PostgreSQL, 0, "40001", false, false, 1, 1004004, 0},
        {DBIF_Backend::PostgreSQL, 0, "40P01", false, false, 1, 1004004, 0},
        {DBIF_Backend::PostgreSQL, 0, "57P01", false, false, 1, 1004003, 0},
        {DBIF_Backend::PostgreSQL, 0, "08006", false, false, 1, 1004003, 0},
        {DBIF_Backend::PostgreSQL, 0, "", false, true, 1, 1004003, 0},
        {DBIF_Backend::PostgreSQL, 0, "28P01", false, false, 2, 1004050, 0},
        {DBIF_Backend::PostgreSQL, 0, "42P01", false, false, 2, 1004050, 0},
        {DBIF_Backend::PostgreSQL, 0, "53100", false, false, 2, 1004057, 0},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so that no field set for one row leaks into the next.
        iDBIF_BackendError error;
        error.backend = c.backend;
        error.sqliteCode = c.sqliteCode;
        error.sqlState = c.sqlState;
        error.deleting = c.deleting;
        error.linkLost = c.linkLost;
        iDBIF_DBErrorInfo info = iDBIF_MapBackendError(error);
        std::string label = std::to_string(c.sqliteCode) + "/" + c.sqlState + (c.deleting ? " delete" : "");
        EXPECT_EQ(info.severity, c.severity) << label;
        EXPECT_EQ(info.code, c.code) << label;
        EXPECT_EQ(info.wait, c.wait) << label;
    }
    // An I/O error of SQLite whose system call met a full disk.
    iDBIF_BackendError full;
    // The table above maps the same SQLITE_IOERR_WRITE to 1004050. Only systemError differs here,
    // and it moves the result to 1004057, the code SQLITE_FULL and 53100 get.
    full.backend = DBIF_Backend::SQLite;
    full.sqliteCode = SQLITE_IOERR_WRITE;
    full.systemError = ENOSPC;
    EXPECT_EQ(iDBIF_MapBackendError(full).code, 1004057);
}

// Follows one lock error from its text to the thrown exception. The trailing line break and blanks
// of the server's message are trimmed before the line with backend and SQLSTATE is added.
TEST(DBIF_ErrorMapping, TextAndRecoverableReport)
{
    iDBIF_BackendError error;
    error.backend = DBIF_Backend::PostgreSQL;
    error.sqlState = "55P03";
    error.message = "could not obtain lock\n  ";
    EXPECT_EQ(iDBIF_DBErrorText(error), RWWString(L"could not obtain lock\nbackend = postgresql; sqlstate = 55P03"));
    iDBIF_DBErrorInfo info = iDBIF_MapBackendError(error);
    // The text is made separately from the mapping, so it is put into the info before the throw.
    info.text = iDBIF_DBErrorText(error);
    try {
        iDBIF_ThrowDBException(info);
        FAIL() << "nothing thrown";
    } catch (const DBIF_RecoverableDBException& e) {
        // The wait of 250 that the mapping chose for 55P03 must reach the exception, where the
        // report shows it.
        std::ostringstream report;
        e.Print(report);
        EXPECT_NE(report.str().find("m_wait = 250\n"), std::string::npos) << report.str();
        EXPECT_STREQ(e.GetSourceFile(), L"Cannot Determine File Context");
    }
    // Severity 0 alone means no error: the code and text of the lock error are still in place, and
    // yet nothing is thrown.
    info.severity = 0;
    EXPECT_NO_THROW(iDBIF_ThrowDBException(info));
}

TEST(DBIF_Values, SizesFlagsDecimalsAndText)
{
    // A size is held as whole GB and a remainder below 2^30 bytes. The largest one, 2^62 - 1,
    // splits into 4294967295 GB and 1073741823 bytes, which fills both parts.
    DBIF_GBSize largest((uint64_t(1) << 62) - 1);
    EXPECT_EQ(largest.GetGB(), 4294967295ul);
    EXPECT_EQ(largest.GetRemainder(), 1073741823ul);
    EXPECT_EQ(DBIF_GBSize(3, 5).GetValue(), 3 * (uint64_t(1) << 30) + 5);
    try {
        // One byte more would need 4294967296 GB, which does not fit in 32 bits.
        DBIF_GBSize tooLarge(uint64_t(1) << 62);
        FAIL();
    } catch (const COMN_UnrecoverableException& e) {
        EXPECT_EQ(e.GetCode(), 1000002);
    }
    DBIF_GBSize size;
    // 1073741823 is 2^30 - 1, the last valid remainder; 1073741824 would be a whole GB and is
    // refused.
    EXPECT_NO_THROW(size.SetRemainder(1073741823));
    try {
        size.SetRemainder(1073741824);
        FAIL();
    } catch (const COMN_UnrecoverableException& e) {
        EXPECT_EQ(e.GetCode(), 1000002);
        EXPECT_TRUE(std::wstring(e.GetText()).ends_with(L" >=1GB"));
    }

    EXPECT_EQ(DBIF_BoolToDBFlag(true), RWCString("T"));
    EXPECT_FALSE(DBIF_DBFlagToBool("F"));
    // The flag is matched exactly: lower case, no character and two characters each raise an error
    // instead of counting as false.
    for (const char* bad : {"t", "", "TT", "f"}) {
        try {
            DBIF_DBFlagToBool(bad);
            FAIL() << bad;
        } catch (const COMN_UnrecoverableException& e) {
            EXPECT_EQ(e.GetCode(), 1000000) << bad;
        }
    }

    EXPECT_EQ(DBIF_UInt64Decimal(UINT64_MAX).AsText(), "18446744073709551615");
    // The two arguments are the high and low 32 bits: 1 * 2^32 + 0 = 4294967296.
    EXPECT_EQ(DBIF_UInt64Decimal(1, 0).ToUInt64(), 4294967296u);

    struct Text {
        const wchar_t* wide;
        const char* utf8;
    } texts[] = {{L"\u00e9", "\xc3\xa9"}, {L"\u20ac", "\xe2\x82\xac"}, {L"\U0001F600", "\xf0\x9f\x98\x80"}};
    // The samples take two, three and four bytes in UTF-8, and each is converted both ways.
    for (const Text& t : texts) {
        EXPECT_EQ(DBIF_WideToUTF8(t.wide).std(), t.utf8);
        EXPECT_EQ(DBIF_UTF8ToWide(t.utf8).std(), t.wide);
    }
    // E2 82 starts a three-byte sequence whose last byte is absent. Each of the two bytes becomes
    // its own U+FFFD.
    EXPECT_EQ(DBIF_UTF8ToWide("a\xe2\x82").std(), L"a\uFFFD\uFFFD") << "a cut sequence is not read past";
    // These three bytes would decode to D800. The check says only that this value must not appear,
    // not what takes its place.
    EXPECT_EQ(DBIF_UTF8ToWide("\xed\xa0\x80").std().find(L'\xD800'), std::wstring::npos)
        << "an encoded surrogate is refused";
}

}  // namespace
