#include "FLSY/FLSY_RestoreTarget.h"

#include <atomic>

#include "FLSY/FLSY_MacFormats.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_PathName.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Process.h"

namespace {

const wchar_t* const kFile = L"FLSY_RestoreTarget";

std::atomic<uint64_t> g_serial{0};

bool Exists(const std::wstring& path) { return !path.empty() && LFIL_Exists(path.c_str()); }

// Deletes a file that may be missing; 0 or the delete's error.
DWORD RemoveIfPresent(const std::wstring& path)
{
    if (path.empty() || ::DeleteFileW(path.c_str())) {
        return 0;
    }
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
}

}  // namespace

FLSY_RestoreTarget::FLSY_RestoreTarget(const std::wstring& onlinePath)
    : FLSY_RestoreTarget(onlinePath, FLSY_BackupFactory::GetFileSystemKind(onlinePath.c_str()))
{
}

FLSY_RestoreTarget::FLSY_RestoreTarget(const std::wstring& onlinePath, FLSY_BackupFactory::Kind kind)
    : m_online(onlinePath), m_kind(kind)
{
    ChooseTemporaryName();
}

FLSY_RestoreTarget::~FLSY_RestoreTarget()
{
    if (!m_done) {
        Discard();
    }
}

std::wstring FLSY_RestoreTarget::CompanionPath(const std::wstring& path, FLSY_BackupFactory::Kind kind)
{
    switch (kind) {
    case FLSY_BackupFactory::KindAppleDouble:
        return LFIL_GetAppleDoubleCompanion(path.c_str()).std();
    case FLSY_BackupFactory::KindHelios:
        return FLSY_GetHeliosResourcePath(path);
    default:
        return std::wstring();
    }
}

void FLSY_RestoreTarget::ChooseTemporaryName()
{
    // The process id and a serial of the process: no two live restores
    // share a name, and no existence test (a costly miss on a large
    // folder) is needed. A name a dead process left is ours to replace.
    const std::wstring folder = LFIL_PathName(m_online).GetDirectory();
    m_temporary = LFIL_PathName::Combine(folder, L".~velmo-restore." + std::to_wstring(::GetCurrentProcessId()) + L"." +
                                                     std::to_wstring(++g_serial));
    // The file is made at once under exactly that name (no other letter
    // case of it need be looked for), so that the writer's create finds it
    // and does not list the folder, whose listing grows with every file a
    // retrieve puts there. When this fails, the writer's create makes it.
    HANDLE made = ::CreateFileW(m_temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_FLAG_POSIX_SEMANTICS | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made != INVALID_HANDLE_VALUE) {
        ::CloseHandle(made);
    }
}

FLSY_RestoreTarget::Outcome FLSY_RestoreTarget::Finish(bool wholeRead, uint32_t crc, uint32_t recordedCrc)
{
    if (!wholeRead) {
        Discard();
        return Incomplete;
    }
    if (crc != recordedCrc) {
        iFLSY_Log('E', kFile, __LINE__,
                  L"Restored data of " + m_online + L" has the wrong CRC: the online file is left as it was.");
        Discard();
        return CrcMismatch;
    }
    return Commit() == 0 ? Restored : RenameFailed;
}

DWORD FLSY_RestoreTarget::Commit()
{
    m_done = true;
    m_error = 0;
    if (!::MoveFileExW(m_temporary.c_str(), m_online.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        m_error = ::GetLastError();
        iFLSY_Log('E', kFile, __LINE__,
                  L"Cannot put the restored file " + m_temporary + L" in place of " + m_online +
                      iFLSY_StatusText(m_error));
        Discard();
        return m_error;
    }
    const std::wstring companion = CompanionPath(m_temporary, m_kind);
    if (companion.empty()) {
        return 0;
    }
    const std::wstring onlineCompanion = CompanionPath(m_online, m_kind);
    if (Exists(companion)) {
        if (!::MoveFileExW(companion.c_str(), onlineCompanion.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            m_error = ::GetLastError();
            RemoveIfPresent(companion);
        }
    } else {
        // The restored file has no forks: the old ones belong to the file it replaced.
        m_error = RemoveIfPresent(onlineCompanion);
    }
    if (m_error != 0) {
        iFLSY_Log('E', kFile, __LINE__,
                  L"The forks of the restored file " + m_online + L" could not be put in place" +
                      iFLSY_StatusText(m_error));
    }
    return m_error;
}

void FLSY_RestoreTarget::Discard()
{
    m_done = true;
    RemoveIfPresent(m_temporary);
    RemoveIfPresent(CompanionPath(m_temporary, m_kind));
}
