#include "ARCH/ARCH_ErrorCode.h"

#include <sstream>

#include "win32/Win32Error.h"
#include "win32/Win32Messages.h"

namespace {

struct CodeText {
    uint32_t code;
    const char* text;
};

// Ended by a row whose code is 0.
const CodeText kArchiveTexts[] = {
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
    {0, nullptr},
};

constexpr DWORD kSystemFlags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK;

const char* KindText(const ARCH_ErrorCode& e)
{
    if (e.IsTapeError()) return " (tape)";
    if (e.IsDiskError()) return " (disk)";
    if (e.IsRsmError()) return " (RSM)";
    if (e.IsConfigError()) return " (Config)";
    if (e.IsLogicError()) return " (Logic)";
    if (e.IsWin32Error()) return " (Win32)";
    return " (unknown)";
}

}  // namespace

const char* ARCH_ErrorCode::ArchiveCodeText(uint32_t code)
{
    for (const CodeText* row = kArchiveTexts; row->code != 0; ++row) {
        if (row->code == code) {
            return row->text;
        }
    }
    return nullptr;
}

std::string ARCH_ErrorCode::ToString() const
{
    if (!IsError()) {
        return " No errors (0)";
    }
    std::ostringstream out;
    out << " Error " << m_code << " - ";
    if (IsWin32Error()) {
        char* message = nullptr;
        if (FormatMessageA(kSystemFlags, nullptr, m_code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                           reinterpret_cast<LPSTR>(&message), 0, nullptr) != 0) {
            out << message;
        } else {
            out << "Error translating Win32 error code";
        }
        if (LocalFree(message) != nullptr) {
            out << ". Failed to free message buffer, error " << GetLastError();
        }
    } else {
        const char* text = ArchiveCodeText(m_code);
        out << (text ? text : "*** unrecognized error code ***.");
    }
    out << KindText(*this);
    return out.str();
}

std::wstring ARCH_ErrorCode::ToWString() const
{
    std::wostringstream out;
    out << L" " << m_code;
    if (IsWin32Error()) {
        wchar_t* message = nullptr;
        if (FormatMessageW(kSystemFlags, nullptr, m_code, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&message),
                           0, nullptr) != 0) {
            out << L" - " << message;
        }
        LocalFree(message);
    }
    return out.str();
}
