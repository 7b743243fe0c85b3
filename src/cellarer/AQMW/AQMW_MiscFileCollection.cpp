/*
 * Registers a job's miscellaneous files in the database and later removes the registrations of
 * those that were never archived. Paths are queued first, then registered in batches, one
 * transaction each, and end up in a map from file id to path. Marking a file as archived takes it
 * out of that map; what is left is unregistered on request or by the destructor. A transaction may
 * be run again after a rollback, so each batch works on its own members, and the map and the
 * totals change only once the transaction has returned.
 */
#include "AQMW/AQMW_MiscFileCollection.h"

#include <sstream>

#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_CallBack.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Win32Exception.h"
#include "CORB/CORB_Failure.h"
#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_DBTXManager.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBPS/DBPS_RegisteredFile.h"
#include "LFIL/LFIL_FileInfo.h"
#include "PFIL/PFIL_Location.h"
#include "diag/DIAG_Assert.h"
#include "idl/PFIL.hh"
#include "private/iAQMW_Log.h"
#include "win32/Win32Error.h"
#include "win32/Win32Time.h"

namespace {

constexpr const wchar_t* kFile = L"AQMW_MiscFileCollection";
// A batch ends at whichever limit comes first. Both are tested between files, so a slow file is
// finished even when it passes the time limit.
constexpr uint64_t kBatchSeconds = 300;
constexpr size_t kBatchFiles = 100;

void Log(char category, int line, const std::wstring& text) { iAQMW_Log(category, kFile, line, text); }

// The caller passes its own line and expression text, so the report points at the failed check and
// not at this helper.
void Check(bool condition, const wchar_t* expression, int line)
{
    if (!condition) DIAG_OnAssertFailure(expression, nullptr, kFile, line);
}

COMN_Guid GuidOf(const CORB::idlObjectId& id)
{
    unsigned char bytes[16];
    CORB_ObjectId(id).GetBytes(bytes);
    return COMN_Guid(bytes, sizeof bytes);
}

std::wstring ConflictText(int32_t kind)
{
    if (kind == DBPS_FileAlreadyRegistered) return L"FileAlreadyRegistered";
    if (kind == DBPS_UsageAlreadyRegistered) return L"FileAlreadyRegisteredBySameOwner";
    return std::to_wstring(kind) + L" (unexpected conflict kind)";
}

std::wstring FailureText(const CORB::idlFailure& failure)
{
    const CORB_Failure copy(failure);
    return L"code = " + std::to_wstring(copy.GetCode()) + L"message = '" + copy.GetMessage().std() + L"'";
}

}  // namespace

AQMW_MiscFileCollection::AQMW_MiscFileCollection(const COMN_Guid& jacketId) : m_jacketId(jacketId) {}

AQMW_MiscFileCollection::~AQMW_MiscFileCollection()
{
    // An exception leaving a destructor would end the process. RunTransaction turns a
    // CORB::idlFailure into a COMN_Exception, so the one handler below covers both sources.
    try {
        uint32_t failures = 0;
        UnregisterUnprocessed(&failures);
        if (failures > 0) {
            Log('W', __LINE__,
                L"Could not unregister " + std::to_wstring(failures) + L" files for job = " +
                    m_jacketId.ToAscii85WString());
        }
    } catch (const COMN_Exception& failure) {
        // The catalogue itself failed: the registrations stay, as after a crash.
        Log('E', __LINE__,
            L"Could not unregister " + std::to_wstring(m_fileMap.size()) + L" files for job = " +
                m_jacketId.ToAscii85WString() + L" -- " + failure.GetText());
    }
}

void AQMW_MiscFileCollection::AddFile(const std::wstring& path) { m_fileList.push_back(path); }

uint32_t AQMW_MiscFileCollection::RegisterFiles()
{
    // A new round is expected to start only when every file of the last one has been archived or
    // unregistered.
    Check(m_fileMap.empty(), L"m_fileMap.empty()", __LINE__);
    // With 250 queued paths that all register in time, this makes three transactions of 100, 100
    // and 50 files.
    while (!m_fileList.empty()) {
        m_batchPaths.clear();
        m_batchRegistered.clear();
        RunTransaction(&AQMW_MiscFileCollection::RegisterBatch, L"registering");
        // Reached only if the transaction did not throw, so a failed batch adds nothing to the map
        // or the count.
        for (const Registered& file : m_batchRegistered) {
            m_fileMap[file.id] = file.path;
            ++m_registeredCount;
        }
        iAQMW_DEBUG(L"Registered " << m_batchRegistered.size() << L" miscellaneous files in one transaction");
        m_batchRegistered.clear();
    }
    return m_registeredCount;
}

void AQMW_MiscFileCollection::RegisterBatch(const DBIF_DBConnection& connection)
{
    // An attempt run again after a rollback starts over with the paths the
    // batch took before.
    m_batchRegistered.clear();
    const uint64_t deadline = GetSeconds() + kBatchSeconds;
    // Paths move from m_fileList to m_batchPaths as they are taken, and next walks along
    // m_batchPaths. If an attempt took 40 paths and was rolled back, the next attempt reads those
    // 40 again from index 0 and takes the 41st from the list. Files that could not be registered
    // do not count towards the limit of 100.
    size_t next = 0;
    while (GetSeconds() < deadline && m_batchRegistered.size() < kBatchFiles &&
           (next < m_batchPaths.size() || !m_fileList.empty())) {
        if (next == m_batchPaths.size()) {
            m_batchPaths.push_back(m_fileList.front());
            m_fileList.pop_front();
        }
        const std::wstring path = m_batchPaths[next++];
        COMN_Guid id;
        if (RegisterOne(connection, path, id)) m_batchRegistered.push_back({id, path});
    }
}

// Returns false when the file cannot be read or its registration conflicts, and the batch goes on
// without it. An exception from the path translation or from the database call is not caught here
// and ends the whole transaction.
bool AQMW_MiscFileCollection::RegisterOne(const DBIF_DBConnection& connection, const std::wstring& path, COMN_Guid& id)
{
    PFIL::idlFileInfo info{};
    info.location = MakeFileLocation(path);
    try {
        LFIL_FileInfo file(path.c_str());
        info.pathKind = 1;
        info.fileSize = static_cast<uint32_t>(file.GetSize());
        info.createTime = static_cast<uint32_t>(file.GetCreationTime().seconds());
        info.lastModTime = static_cast<uint32_t>(file.GetLastWriteTime().seconds());
    } catch (const COMN_Win32Exception& failure) {
        // A missing file is an expected case and only a warning; other read errors are logged as
        // errors. Both leave the file out of the batch before the database is touched.
        if (failure.GetCode() == ERROR_FILE_NOT_FOUND) {
            Log('W', __LINE__,
                L"The miscellaneous file '" + path + L"' " + L"was not registered because it was not found on-line. " +
                    L"The file may have been a temporary one that was deleted before " +
                    L"the process had time to copy it.");
        } else {
            Log('E', __LINE__, L"COMN_Win32Exception while registering '" + path + L"' -- " + failure.GetText());
        }
        return false;
    } catch (const COMN_Exception& failure) {
        Log('E', __LINE__, L"COMN_Exception while registering '" + path + L"' -- " + failure.GetText());
        return false;
    }
    const CORB_ObjectId jacket(m_jacketId);
    DBPS_FileAndUsageKind kinds;
    kinds.fileKind = 0;
    kinds.usageKind = 2;
    bool alreadyRegistered = false;
    int32_t conflict = DBPS_NoConflict;
    DBPS_RegisterFileWithOwnerAndUsage(connection, DBPS_RegisterShared, jacket, info, kinds, 0, jacket,
                                       alreadyRegistered, conflict);
    // A conflict comes back as a value, not as an exception, so the files already registered in
    // this transaction are kept.
    if (conflict != DBPS_NoConflict) {
        Log('W', __LINE__,
            L"Error registering file: '" + path + L"' as miscellaneous against jacket: '" +
                m_jacketId.ToAscii85WString() + L"' --    " + ConflictText(conflict));
        return false;
    }
    // This id becomes the key under which the file is later marked as archived or unregistered.
    id = GuidOf(info.location.id);
    return true;
}

// The map is keyed by id, so a path is found by a linear search. The path must be spelled exactly
// as it was given to AddFile, because the map keeps that text and not the translated location.
// RegisterFiles must have emptied the queue first.
COMN_Guid AQMW_MiscFileCollection::GetFileId(const std::wstring& path) const
{
    Check(m_fileList.empty(), L"m_fileList.empty()", __LINE__);
    Check(!m_fileMap.empty(), L"!m_fileMap.empty()", __LINE__);
    for (const auto& entry : m_fileMap) {
        if (entry.second == path) return entry.first;
    }
    Log('E', __LINE__, L"Could not determine fileId for '" + path + L"'");
    Check(false, L"false", __LINE__);
    return COMN_Guid();
}

// An erased entry is out of reach of UnregisterUnprocessed, so its registration stays. An id that
// is not in the map changes nothing.
void AQMW_MiscFileCollection::MarkArchived(const COMN_Guid& fileId) { m_fileMap.erase(fileId); }

uint32_t AQMW_MiscFileCollection::UnregisterUnprocessed(uint32_t* failures)
{
    // The loop works on a copy of the ids because entries are erased from m_fileMap between the
    // batches. A file that could not be unregistered stays in the map and is tried again by a
    // later call.
    m_unregisterQueue.clear();
    for (const auto& entry : m_fileMap)
        m_unregisterQueue.push_back(entry.first);
    m_unregisterCursor = 0;
    while (m_unregisterCursor < m_unregisterQueue.size()) {
        m_batchIds.clear();
        m_batchDeleted.clear();
        m_batchFailures = 0;
        RunTransaction(&AQMW_MiscFileCollection::UnregisterBatch, L"unregistering");
        for (const COMN_Guid& id : m_batchDeleted) {
            m_fileMap.erase(id);
            ++m_unregisteredCount;
        }
        m_unregisterFailures += m_batchFailures;
        // The cursor moves by the ids taken, not by those deleted, so failed files are passed over
        // and the loop ends. A batch with 100 deletions and 3 failures moves it by 103.
        m_unregisterCursor += m_batchIds.size();
    }
    if (failures != nullptr) *failures = m_unregisterFailures;
    return m_unregisteredCount;
}

void AQMW_MiscFileCollection::UnregisterBatch(const DBIF_DBConnection& connection)
{
    // Results of a rolled-back attempt are dropped, while m_batchIds is kept so that the repeat
    // handles the same ids again.
    m_batchDeleted.clear();
    m_batchFailures = 0;
    const uint64_t deadline = GetSeconds() + kBatchSeconds;
    size_t next = 0;
    while (GetSeconds() < deadline && m_batchDeleted.size() < kBatchFiles &&
           (next < m_batchIds.size() || m_unregisterCursor + next < m_unregisterQueue.size())) {
        // m_unregisterCursor stands still during the transaction, so cursor plus next is the queue
        // position of the next id not yet taken.
        if (next == m_batchIds.size()) m_batchIds.push_back(m_unregisterQueue[m_unregisterCursor + next]);
        const COMN_Guid id = m_batchIds[next++];
        // The entry is certain to be present: ids come from the map, and they are erased only
        // after the transaction has returned.
        const std::wstring& path = m_fileMap.at(id);
        const CORB_ObjectId jacket(m_jacketId);
        // Each deletion has its own handlers, so one failing file does not stop the rest of the
        // batch.
        try {
            DBPS_DeleteRegisteredFile(connection, CORB_ObjectId(id), jacket, jacket);
            m_batchDeleted.push_back(id);
        } catch (const COMN_Exception& failure) {
            Log('E', __LINE__,
                L"Caught COMN exception unregistering file[" + id.ToAscii85WString() + L"] = " + path +
                    L" - exception = " + failure.GetText() + L"- will continue.");
            ++m_batchFailures;
        } catch (const CORB_Failure& failure) {
            Log('E', __LINE__,
                L"Caught CORB exception unregistering file[" + id.ToAscii85WString() + L"] = " + path +
                    L" - exception = " + FailureText(failure) + L"- will continue.");
            ++m_batchFailures;
        }
    }
}

// Runs one batch method, for registering or unregistering, inside a committing transaction. The
// method may be called more than once, so it must reset its own results at the start.
void AQMW_MiscFileCollection::RunTransaction(void (AQMW_MiscFileCollection::*batch)(const DBIF_DBConnection&),
                                             const wchar_t* what)
{
    try {
        DBIF_DBTXManager transaction(DBIF_DatabaseFactory::GetDatabase(), DBIF_DBTXManager::kCommit);
        COMN_CallBackClientVoid1<AQMW_MiscFileCollection, const DBIF_DBConnection&> work(this, batch);
        transaction.Run(work);
    } catch (const CORB::idlFailure& failure) {
        const std::wstring head = std::wstring(L"CORB::idlFailure) while ") + what + L" miscellaneous files";
        const CORB_Failure copy(failure);
        Log('E', __LINE__,
            head + L"\ncode = " + std::to_wstring(copy.GetCode()) + L"\nmessage = '" + copy.GetMessage().std() + L"'");
        // Rethrown as a COMN_Exception so that callers, the destructor among them, need to handle
        // only one type.
        throw COMN_Exception(ARCH_MSG_MISC_FILE_REGISTRATION, head.c_str(), kFile, __LINE__);
    } catch (const COMN_Exception& failure) {
        // A missing job folder is passed on without a log entry here; the caller still receives
        // the exception.
        if (failure.GetCode() != ARCH_MSG_JOB_FOLDER_NOT_FOUND) {
            std::wostringstream report;
            failure.PrintW(report);
            Log('E', __LINE__,
                std::wstring(L"COMN_Exception while ") + what + L" miscellaneous files -- " + report.str());
        }
        throw;
    }
}

// Splits a path into the NT native name, server, share and zone that a registration needs. A path
// that cannot be translated is logged and the exception passed on.
PFIL_FileLocation AQMW_MiscFileCollection::MakeFileLocation(const std::wstring& path)
{
    const PFIL_Location resolved{RWWString(path), true};
    RWWString translated, server, share, zone;
    try {
        resolved.TranslateTo(PFIL::PFIL_NTNativeLocationKind, translated, server, share, zone);
    } catch (const COMN_Exception& failure) {
        Log('E', __LINE__, L"PFIL_Location error translating UNC path: " + path + L" - " + failure.GetText());
        throw;
    }
    PFIL_FileLocation location;
    location.SetKind(PFIL::PFIL_NTNativeLocationKind);
    location.SetPathName(translated);
    location.SetFileServerName(server);
    location.SetShareName(share);
    location.SetZone(zone);
    return location;
}

uint64_t AQMW_MiscFileCollection::GetSeconds()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // A FILETIME counts units of 100 nanoseconds, so ten million of them make one second. The
    // count starts in 1601, which is fine for the deadlines here but does not match Unix times.
    return PlatformFileTimeValue(now) / 10000000;
}
