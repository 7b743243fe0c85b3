#include <gtest/gtest.h>

#include "ARCH/ARCH_ErrorCode.h"

TEST(ARCH_ErrorCode, EveryArchiveCodeRendersItsText)
{
    struct Row {
        uint32_t code;
        const char* text;
    } rows[] = {
        {1054000, "Tape format invalid."},
        {1054001, "Tape format invalid, non-permanent."},
        {1054002, "Tape block header checksum error."},
        {1054003, "Unrecognized block on tape."},
        {1054004, "No current setmap entry."},
        {1054005, "VESK saveset data missing."},
        {1054006, "Archive ID on tape is not what is expected."},
        {1054007, "File names on tape and database don't match."},
        {1054008, "Corrupt file being restored."},
        {1054009, "Stream id from disk is invalid."},
        {1054010, "Can't seek over stream."},
        {1054011, "Unknown MTF stream type encountered."},
        {1054012, "Expected sparse block is missing."},
        {1054013, "Location record failed validity check."},
        {1054014, "Unexpected exception."},
        {1054015, "Can't buffer a sparse stream."},
        {1054016, "Stream is too large to buffer."},
        {1054017, "Unexpectedly short stream."},
        {1054018, "Invalid sparse stream header."},
        {1054019, "Catalog file on tape is bad."},
        {1054020, "File exists and overwrite denied."},
        {1054021, "CRC-32s computed during write and verify don't match."},
        {1054022, "Permanent read error on tape during verify."},
        {1054023, "Operation aborted before starting by user or unrelated error."},
        {1054024, "Operation completed, but aborted by unrelated error."},
        {1054025, "Unknown media pool requested."},
        {1054026, "Medium is write protected."},
        {1054027, "Medium not in a device or library."},
        {1054028, "Medium id not known to RSM or not a type we support."},
        {1054029, "No writable medium is available."},
        {1054030, "Error allocating a medium."},
        {1054031, "Partition on medium is in an invalid state for reading."},
        {1054032, "Partition on medium is unallocated and attempting to write it."},
        {1054033, "Partition capacity is unknown."},
        {1054034, "No partition for logical media id."},
        {1054035, "Can't map to physical medium."},
        {1054036, "Archive exists, cannot overwrite."},
        {1054037, "Cannot create archive."},
        {1054038, "Worked overall, but some files failed."},
        {1054039, "Worked overall, but some files didn't with warnings."},
        {1054040, "Unsupported function requested."},
        {1054041, "Unknown tape format requested."},
        {1054042, "Cannot load DLL."},
        {1054043, "Cannot get address of a DLL method."},
        {1054044, "Cannot communicate with RSM."},
        {1054045, "Miscellaneous RSM error."},
        {1054046, "Cannot connect to database."},
        {1054047, "General unrecoverable error."},
        {1054048, "Not enough space available."},
        {1054049, "Medium id missing from our table."},
        {1054050, "Medium mount timeout."},
        {1054051, "Error binding to spool server."},
        {1054052, "Error binding to registered file server."},
        {1054053, "Error binding to jacket directory server."},
        {1054054, "Job folder not found."},
        {1054055, "File error limit exceeded."},
        {1054056, "CORBA error talking to registered file server."},
        {1054057, "CORBA error talking to jacket server."},
        {1054058, "Invalid job ticket."},
        {1054059, "Register miscellaneous file error."},
        {1054060, "File left unprocessed by medium I/O code?"},
        {1054061, "Mount failed."},
        {1054062, "Unable to lock medium."},
        {1054063, "Incorrect medium found in drive."},
        {1054064, "Location specified for new archive on medium is in use."},
        {1054065, "Medium completed or completion pending, cannot write."},
        {1054066, "Encrypted files are not supported."},
        {1054067, "Date of retrieved file doesn't match."},
        {1054068, "CRC of retrieved file doesn't match."},
        {1054069, "Filesizes do not match between write and verify."},
        {1054070, "CRC computed during archive doesn't match previous CRC."},
        {1054071, "Date found during archive doesn't match previous date."},
        {1054072, "File isn't present in database."},
        {1054073, "Too many temporary I/O errors."},
        {1054074, "Error binding to Archiver Daemon."},
        {1054075, "Some stream(s) skipped."},
        {1054076, "Tape device space remaining value is suspect."},
        {1054077, "Could not get a file-system reader or writer."},
        {1054078, "Could not find registered folder."},
        {1054079, "File type mismatch."},
        {1054080, "Unable to contact JDF server, omitting JDF file."},
        {1054081, "Unable to update JDF file, JDF server is busy, omitting JDF file."},
    };
    ASSERT_EQ(sizeof(rows) / sizeof(rows[0]), 82u);
    for (const Row& r : rows) {
        EXPECT_EQ(ARCH_ErrorCode(r.code, ARCH_KindLogic).ToString(),
                  " Error " + std::to_string(r.code) + " - " + r.text + " (Logic)");
    }
}

TEST(ARCH_ErrorCode, RenderingTable)
{
    struct Row {
        uint32_t code;
        int32_t kind;
        const char* text;
        const wchar_t* wide;
    } rows[] = {
        {0, ARCH_KindTape, " No errors (0)", L" 0"},
        {1054026, ARCH_KindTape, " Error 1054026 - Medium is write protected. (tape)", L" 1054026"},
        {5, ARCH_KindNone, " Error 5 - Access is denied. (Win32)", L" 5 - Access is denied."},
        {5, ARCH_KindDisk, " Error 5 - Access is denied. (disk)", L" 5 - Access is denied."},
        {1104, ARCH_KindTape, " Error 1104 - No more data is on the tape. (tape)", L" 1104 - No more data is on the tape."},
        {1054082, ARCH_KindLogic, " Error 1054082 - *** unrecognized error code ***. (Logic)", L" 1054082"},
        {1054081, ARCH_KindNone, " Error 1054081 - Unable to update JDF file, JDF server is busy, omitting JDF file. (unknown)", L" 1054081"},
        {1054046, ARCH_KindRsm, " Error 1054046 - Cannot connect to database. (RSM)", L" 1054046"},
        {1054046, ARCH_KindConfig, " Error 1054046 - Cannot connect to database. (Config)", L" 1054046"},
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
    ARCH_ErrorCode none(0, ARCH_KindTape);
    EXPECT_EQ(none.GetKind(), ARCH_KindNone);
    EXPECT_FALSE(none.IsError());
    ARCH_ErrorCode e(5, ARCH_KindDisk);
    EXPECT_TRUE(e.IsDiskError());
    EXPECT_TRUE(e.IsWin32Error());
    EXPECT_FALSE(e.IsTapeError());
    e.Set(1054000, ARCH_KindTape);
    EXPECT_TRUE(e.IsTapeError());
    EXPECT_FALSE(e.IsWin32Error());
    e.Clear();
    EXPECT_FALSE(e.IsError());
    EXPECT_EQ(e.GetKind(), ARCH_KindNone);
}
