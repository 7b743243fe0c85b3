#include "FLSY/FLSY_RestoreTarget.h"

#include <atomic>

#include "FLSY/FLSY_MacFormats.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_PathName.h"
#include "private/iFLSY_Companions.h"
#include "private/iFLSY_Report.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Process.h"

namespace {

const wchar_t* const kFile = L"FLSY_RestoreTarget";

std::atomic<uint64_t> g_serial{0};

bool IsMissing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// Deletes a name that may be missing; 0 or the delete's error.
DWORD RemoveIfPresent(const LFIL_NameAt& name)
{
    if (name.IsEmpty() || PlatformDeleteFileAt(name.folder, name.name.c_str())) {
        return 0;
    }
    const DWORD error = ::GetLastError();
    return IsMissing(error) ? 0 : error;
}

}  // namespace

FLSY_RestoreTarget::FLSY_RestoreTarget(const std::wstring& onlinePath)
    : FLSY_RestoreTarget(onlinePath, FLSY_BackupFactory::GetFileSystemKind(onlinePath.c_str()))
{
}

FLSY_RestoreTarget::FLSY_RestoreTarget(const std::wstring& onlinePath, FLSY_BackupFactory::Kind kind)
    : FLSY_RestoreTarget(LFIL_NameAt::OfPath(onlinePath), kind)
{
}

FLSY_RestoreTarget::FLSY_RestoreTarget(const LFIL_NameAt& online, FLSY_BackupFactory::Kind kind)
    : m_online(online), m_kind(kind)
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
    m_temporary = m_online.Sibling(L".~velmo-restore." + std::to_wstring(::GetCurrentProcessId()) + L"." +
                                   std::to_wstring(++g_serial));
}

FLSY_RestoreTarget::Outcome FLSY_RestoreTarget::Finish(bool wholeRead, uint32_t crc, uint32_t recordedCrc)
{
    if (!wholeRead) {
        Discard();
        return Incomplete;
    }
    if (crc != recordedCrc) {
        iFLSY_Log('E', kFile, __LINE__,
                  L"Restored data of " + m_online.path + L" has the wrong CRC: the online file is left as it was.");
        Discard();
        return CrcMismatch;
    }
    return Commit() == 0 ? Restored : RenameFailed;
}

DWORD FLSY_RestoreTarget::Commit()
{
    m_done = true;
    m_error = 0;
    if (!PlatformMoveFileAt(m_online.folder, m_temporary.name.c_str(), m_online.name.c_str(),
                            MOVEFILE_REPLACE_EXISTING)) {
        m_error = ::GetLastError();
        iFLSY_Log('E', kFile, __LINE__,
                  L"Cannot put the restored file " + m_temporary.path + L" in place of " + m_online.path +
                      iFLSY_StatusText(m_error));
        Discard();
        return m_error;
    }
    m_error = CommitCompanion();
    if (m_error != 0) {
        iFLSY_Log('E', kFile, __LINE__,
                  L"The forks of the restored file " + m_online.path + L" could not be put in place" +
                      iFLSY_StatusText(m_error));
    }
    return m_error;
}

DWORD FLSY_RestoreTarget::CommitCompanion()
{
    iFLSY_Companions companions(m_kind);
    if (!companions.Kept()) {
        return 0;
    }
    LFIL_NameAt companion;
    LFIL_NameAt onlineCompanion;
    if (!companions.Of(m_temporary, companion) || !companions.Of(m_online, onlineCompanion)) {
        // No companion folder: neither file has forks there.
        return IsMissing(::GetLastError()) ? 0 : ::GetLastError();
    }
    if (PlatformGetFileAttributesAt(companion.folder, companion.name.c_str()) == INVALID_FILE_ATTRIBUTES) {
        // The restored file has no forks: the old ones belong to the file it replaced.
        return RemoveIfPresent(onlineCompanion);
    }
    if (PlatformMoveFileAt(companion.folder, companion.name.c_str(), onlineCompanion.name.c_str(),
                           MOVEFILE_REPLACE_EXISTING)) {
        return 0;
    }
    const DWORD error = ::GetLastError();
    RemoveIfPresent(companion);
    return error;
}

void FLSY_RestoreTarget::Discard()
{
    m_done = true;
    RemoveIfPresent(m_temporary);
    iFLSY_Companions companions(m_kind);
    LFIL_NameAt companion;
    if (companions.Kept() && companions.Of(m_temporary, companion)) {
        RemoveIfPresent(companion);
    }
}
