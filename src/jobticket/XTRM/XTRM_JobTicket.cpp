/*
 * Holds one job ticket in members and moves it between them and the library's records, which are
 * opened from a file, built in memory or adopted from a caller. Reading fills the members from the
 * record; after that the members lead, and both Write and GetJTHandle copy them into the record
 * first. m_jobTicketOwnership decides how the record is released, and m_bWriteFullJobTicket
 * whether a save writes a whole file or updates the opened one. Entry points that touch the record
 * take g_moduleLock, and the helpers below them rely on it being held. A ticket has to be read,
 * created or adopted before Write has anything to save.
 */
#include "XTRM/XTRM_JobTicket.h"

#include <cstdlib>
#include <sstream>

#include "CNFG/CNFG_RegNamedValue.h"
#include "COMN/COMN_Exception.h"
#include "LCMN/LCMN_LocaleSaver.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "LFIL/LFIL_FileUtils.h"
#include "STRG/STRG_functions.h"
#include "XTRM/XTRM_Diagnostics.h"
#include "XTRM/XTRM_Extension.h"
#include "XTRM/XTRM_OptionDicts.h"
#include "XTRM/XTRM_PathForms.h"
#include "diag/DIAG_Assert.h"
#include "jtlib/JTFree.h"
#include "jtlib/JTFullJobTicket.h"
#include "jtlib/XDLL_ThreadLock.h"
#include "private/iXTRM_Failure.h"
#include "private/iXTRM_RecordRules.h"
#include "win32/Win32Sync.h"

namespace {

constexpr const wchar_t* kFile = L"XTRM_JobTicket";

// Serialises all work of all tickets of the process on the library's
// records; re-entrant, usable before any constructor has run.
LCMN_StaticCriticalSection g_moduleLock;

// Wide path texts reach the library as at most this many bytes.
constexpr size_t kLongestWidePath = 518;

void Debug(const RWWString& text, int line)
{
    if (XTRM_DiagnosticControl().isDebugEnabled()) {
        iXTRM_Log('d', text, kFile, line);
    }
}

// Only reports a failed condition. Callers that cannot go on without it test it again and return,
// in case the report comes back to them.
void Precondition(bool holds, const wchar_t* condition, int line)
{
    if (!holds) {
        DIAG_OnPreconditionFailure(condition, nullptr, kFile, line);
    }
}

// The records come zero-filled, so their pointers and counts start out empty, and they are
// released with std::free or the library's free functions, not with delete.
template <typename Record>
Record* NewRecords(size_t count)
{
    // A count of 0 still asks for one record, so a null result can only mean that memory ran out.
    void* block = std::calloc(count == 0 ? 1 : count, sizeof(Record));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return static_cast<Record*>(block);
}

// Gives the pause as text for the log, with a fraction where needed: 1500 becomes "1.5" and 2000
// becomes "2".
RWWString Seconds(DWORD milliseconds)
{
    std::wostringstream text;
    text << static_cast<double>(milliseconds) / 1000.0;
    return RWWString(text.str());
}

}  // namespace

XTRM_JobTicket::XTRM_JobTicket()
{
    LCMN_StaticCriticalSectionLock lock(g_moduleLock);
    // This has to precede ResetKeys, which hands m_extension to XTRM_ReleaseExtension and so needs
    // it to be empty rather than undefined.
    RegisterExtensions();
    ResetKeys();
}

XTRM_JobTicket::~XTRM_JobTicket()
{
    LCMN_StaticCriticalSectionLock lock(g_moduleLock);
    try {
        FreeKeyValues();
        ReleaseJobTicket();
    } catch (...) {
        // A destructor must not throw; what could not be released is lost.
    }
}

void XTRM_JobTicket::RegisterExtensions()
{
    // The registered entries are made and registered with the member
    // m_entries; here the ticket's own values start empty.
    m_extension = JTExtension{};
}

XTRM_ImportOptions& XTRM_JobTicket::GetImportOptions()
{
    return GetEntry<XTRM_ImportOptions>("KVR_ImportOptions");
}

XTRM_ExportOptions& XTRM_JobTicket::GetExportOptions()
{
    return GetEntry<XTRM_ExportOptions>("KVR_ExportOptions");
}

// Null as long as no full record is held; a held record may also carry a null ticket. Callers have
// to test the result.
t_JTJobTicket* XTRM_JobTicket::JobTicketPtr() const
{
    return m_pFullJobTicket == nullptr ? nullptr : m_pFullJobTicket->jobTicket;
}

void XTRM_JobTicket::AddAudit(const XTRM_Audit& audit)
{
    m_audits.push_back(audit);
}

void XTRM_JobTicket::ClearAudits()
{
    m_audits.clear();
}

RWWString XTRM_JobTicket::GetFileName() const
{
    return m_sJobTicketPathname;
}

// A new path forces the next Write to produce a whole file, because the opened record belongs to
// the old one. With "C:\a.jt" held, "C:\A.JT" changes neither the path nor the flag, while
// "C:\b.jt" changes both.
void XTRM_JobTicket::SetPath(const RWWString& path)
{
    Precondition(!path.isNull(), L"!jobTicketPathname.isNull()", __LINE__);
    // The file calls find a name in another letter case too, so such a
    // path names the same file.
    if (path.compareTo(m_sJobTicketPathname, RWWString::ignoreCase) != 0) {
        m_sJobTicketPathname = path;
        m_bWriteFullJobTicket = true;
    }
}

// A null path keeps the one set earlier, so a ticket can be read again without naming its file.
// Opening replaces the members with the file's content, while a new ticket exists only in memory
// until Write.
void XTRM_JobTicket::ReadFromFile(int32_t mode, const RWWString& path)
{
    LCMN_StaticCriticalSectionLock lock(g_moduleLock);
    if (!path.isNull()) {
        SetPath(path);
    }
    if (m_sJobTicketPathname.isNull()) {
        DIAG_OnAssertFailure(L"!m_sJobTicketPathname.isNull()", nullptr, kFile, __LINE__);
    }
    if (mode == kOpenFile) {
        OpenJobTicket();
        ReadFromJobTicket();
        Debug(RWWString(L"Opened job ticket ") + m_sJobTicketPathname, __LINE__);
        return;
    }
    if (mode == kNewTicket) {
        CreateNewJobTicket();
        ResetKeys();
        JobTicketPtr()->version = 1.1F;
        JobTicketPtr()->versionKnown = 1;
        return;
    }
    iXTRM_Failure::Fatal(kFile, __LINE__,
                         RWWString(L"Invalid enum passed into ReadFromFile: ") + iXTRM_Failure::Number(mode));
}

// The caller keeps ownership of the record: kAdopted makes ReleaseJobTicket leave it alone, so it
// must stay valid as long as this ticket uses it.
void XTRM_JobTicket::InitFromHandle(t_JTFullJobTicket* fullJobTicket)
{
    LCMN_StaticCriticalSectionLock lock(g_moduleLock);
    // Runs while m_jobTicketOwnership still describes the old record; after the assignments below,
    // that record could no longer be released.
    ReleaseJobTicket();
    m_pFullJobTicket = fullJobTicket;
    m_jobTicketOwnership = kAdopted;
    // Sends the next Write down the whole-file branch, since WriteUpdatedJT is meant here for
    // records this class opened itself.
    m_bWriteFullJobTicket = true;
    m_sJobTicketPathname = RWWString();
    // The record's path is taken by its stored length, not up to a terminator. Without one the
    // pathname stays null until a caller supplies it to Write.
    if (fullJobTicket != nullptr && fullJobTicket->path != nullptr) {
        m_sJobTicketPathname = XTRM_PDFPathToWindowsPath(
            RWCString(fullJobTicket->path, static_cast<size_t>(fullJobTicket->pathLength)));
    }
    ReadFromJobTicket();
}

// Tries three forms in turn: the path itself if it is narrow, a narrow path for the same file from
// LFIL_GetNarrowSafePath, and last the converted wide path if it is short enough.
RWCString XTRM_JobTicket::GetLibraryPath() const
{
    if (STRG_IsNarrow(m_sJobTicketPathname.data())) {
        return XTRM_WindowsPathToPDFPath(m_sJobTicketPathname, false);
    }
    RWWString narrowSafe;
    if (LFIL_GetNarrowSafePath(m_sJobTicketPathname.data(), narrowSafe) && STRG_IsNarrow(narrowSafe.data())) {
        return XTRM_WindowsPathToPDFPath(narrowSafe, false);
    }
    RWCString bytes = XTRM_WindowsPathToPDFPath(m_sJobTicketPathname, false);
    // The limit applies to the converted bytes: 517 go on to the library and 518 throw. The number
    // in the message counts the characters of the wide path instead, so the two can differ.
    if (bytes.length() >= kLongestWidePath) {
        RWWString text = RWWString(L"Filepath is a Unicode path, but failed to retrieve narrow-path for the file, and "
                                   L"cannot use unicode filepath because the length is too long [ ") +
                         iXTRM_Failure::Number(static_cast<int64_t>(m_sJobTicketPathname.length())) + L"]";
        iXTRM_Log('W', m_sJobTicketPathname + L"; narrow-path: " + narrowSafe + L"; " + text, kFile, __LINE__);
        iXTRM_Failure::Throw(kFile, __LINE__, XTRM_MSG_TICKET_OPEN_FAILED, text, {m_sJobTicketPathname});
    }
    Debug(m_sJobTicketPathname + L"; Filepath is a Unicode path, but failed to retrieve narrow-path for the file. "
                                 L"Using original Unicode filepath to try to access the file.",
          __LINE__);
    return bytes;
}

// A null result is an ordinary failure, explained by m_openError and m_openReason, and lets
// OpenJobTicket try again. An exception is passed on and ends the opening without a retry.
t_JTFullJobTicket* XTRM_JobTicket::TryOpen(const RWCString& bytes)
{
    // Taken before the call so that the handler can tell a level left behind by the library from
    // levels this thread already held.
    int32_t before = XDLL_PDFLibraryThreadLock.GetRecursionCount();
    try {
        // Declared inside the try block, so it is destroyed before the handler below logs
        // anything.
        LCMN_LocaleSaver locale;
        return OpenFullJobTicket(bytes.data(), static_cast<int32_t>(bytes.length()), &m_openError, &m_openReason);
    } catch (...) {
        iXTRM_Log('E', L"caught unknown exception \n", kFile, __LINE__);
        if (XDLL_PDFLibraryThreadLock.GetRecursionCount() != before) {
            iXTRM_Log('W',
                      L"OpenFullJobTicket exception did not release the acquired XDLL_PDFLibraryThreadLock lock.  "
                      L"Explicitly releasing lock.",
                      kFile, __LINE__);
            // Gives back a single level. If the count was 2 before and 3 after the exception, this
            // restores 2; a larger difference is caught by the check that follows.
            XDLL_PDFLibraryThreadLock.Leave();
        }
        if (XDLL_PDFLibraryThreadLock.GetRecursionCount() != before) {
            DIAG_OnAssertFailure(L"store_XDLL_PDFLibraryThreadLock_RecursionCount == "
                                 L"::XDLL_PDFLibraryThreadLock.GetRecursionCount()",
                                 nullptr, kFile, __LINE__);
        }
        throw;
    }
}

// Makes one attempt, and a second only if a pause is configured. An adopted record is not freed
// here; its pointer is simply overwritten.
void XTRM_JobTicket::OpenJobTicket()
{
    ReleaseJobTicket();
    RWCString bytes = GetLibraryPath();
    // Cleared so that a failure message cannot show the error or reason of an earlier opening.
    m_openError = 0;
    m_openReason = nullptr;
    m_pFullJobTicket = TryOpen(bytes);
    if (m_pFullJobTicket == nullptr) {
        // Read anew at each failure, so that a changed pause takes effect
        // without a restart.
        CNFG_RegNamedValue<DWORD> pause(L"XTRM", L"OpenJTRetryPauseInMilliseconds", 0, nullptr, true);
        DWORD milliseconds = pause.Value();
        // The default of 0 means no second attempt at all. Otherwise the wait happens with
        // g_moduleLock held, so work on other tickets waits too.
        if (milliseconds != 0) {
            iXTRM_Log('W',
                      RWWString(L"Failed to open job ticket on first attempt...will retry after ") +
                          Seconds(milliseconds) + L" second pause",
                      kFile, __LINE__);
            Sleep(milliseconds);
            m_pFullJobTicket = TryOpen(bytes);
        }
    }
    if (m_pFullJobTicket == nullptr) {
        RWWString text = RWWString(L"Failed to open the job ticket file ") + m_sJobTicketPathname +
                         L"; error code " + iXTRM_Failure::Number(m_openError);
        text = text + (m_openReason != nullptr
                           ? RWWString(L"; reason: ") + RWWString(m_openReason, RWWString::multiByte)
                           : RWWString(L"; reason: ; Unknown "));
        iXTRM_Log('W', text, kFile, __LINE__);
        // The error code and the reason go to the log only; the exception carries the message id
        // and the path.
        iXTRM_Failure::Throw(kFile, __LINE__, XTRM_MSG_TICKET_OPEN_FAILED, RWWString(), {m_sJobTicketPathname});
    }
    // Reached only after a successful open. Record and path now belong together, so a later Write
    // may update the file in place.
    m_bWriteFullJobTicket = false;
    m_jobTicketOwnership = kOpened;
}

// Makes two separate blocks, the full record and its ticket, which is what the kOwned branch of
// ReleaseJobTicket takes apart again. Keep the two in step.
void XTRM_JobTicket::CreateNewJobTicket()
{
    ReleaseJobTicket();
    auto* full = NewRecords<t_JTFullJobTicket>(1);
    full->jobTicket = NewRecords<t_JTJobTicket>(1);
    m_pFullJobTicket = full;
    m_bWriteFullJobTicket = true;
    m_jobTicketOwnership = kOwned;
}

// Frees the record in the way its origin demands. For an adopted record it returns with pointer
// and ownership unchanged, so callers that want another record must set both themselves.
void XTRM_JobTicket::ReleaseJobTicket()
{
    if (m_jobTicketOwnership == kAdopted || m_pFullJobTicket == nullptr) {
        return;
    }
    if (m_jobTicketOwnership == kOwned) {
        JTFreeJobTicket(m_pFullJobTicket->jobTicket, 1);
        std::free(m_pFullJobTicket->path);
        std::free(m_pFullJobTicket);
    } else if (m_jobTicketOwnership == kOpened) {
        JTFreeFullJobTicket(m_pFullJobTicket->jobTicket);
        // The ticket has just been freed, so the pointer is cleared before CloseFullJobTicket gets
        // the enclosing record and could follow it.
        m_pFullJobTicket->jobTicket = nullptr;
        CloseFullJobTicket(m_pFullJobTicket);
    } else {
        iXTRM_Failure::Fatal(kFile, __LINE__,
                             RWWString(L"Unexpected job ticket ownership value: ") +
                                 iXTRM_Failure::Number(m_jobTicketOwnership));
    }
    // A null record marked kOwned is the resting state: a second release finds nothing to do.
    m_jobTicketOwnership = kOwned;
    m_pFullJobTicket = nullptr;
}

// Replaces the members with the content of the held record. Reading does not change the record
// itself.
void XTRM_JobTicket::ReadFromJobTicket()
{
    t_JTJobTicket* jobTicket = JobTicketPtr();
    Precondition(jobTicket != nullptr, L"JobTicketPtr() != 0", __LINE__);
    if (jobTicket == nullptr) {
        return;
    }
    m_numContents = jobTicket->contentsCount;
    Precondition(m_numContents == 1 || m_numContents == 0, L"( m_numContents == 1 ) || ( m_numContents == 0 )",
                 __LINE__);
    // Comes before the loading below because it clears the audits, settings and lists; run later,
    // it would wipe what was just read.
    ResetKeys();
    if (m_numContents >= 1 && jobTicket->contents != nullptr) {
        m_contents = XTRM_JobTicketContents(&jobTicket->contents[0]);
    }
    for (int32_t i = 0; jobTicket->audits != nullptr && i < jobTicket->auditCount; ++i) {
        AddAudit(XTRM_Audit(&jobTicket->audits[i]));
    }
    // The extension is copied, and the values are then read from the copy in m_extension, which
    // stays with the ticket after the record is released.
    XTRM_CopyExtension(&m_extension, &jobTicket->extension);
    XTRM_Extension extension(&m_extension);
    m_extensionData.ReadAll(extension);
    ReadSettings(extension);
}

// Brings the held record in line with the members without writing a file. It can run repeatedly on
// one record, as GetJTHandle does: contents are reused and audits rebuilt.
void XTRM_JobTicket::SyncToJobTicket()
{
    t_JTJobTicket* jobTicket = JobTicketPtr();
    Precondition(jobTicket != nullptr, L"JobTicketPtr() != 0", __LINE__);
    if (jobTicket == nullptr) {
        return;
    }
    jobTicket->version = 1.1F;
    jobTicket->versionKnown = 1;
    // An existing contents record is kept, so that WriteTo can work on the parts it already has.
    if (jobTicket->contents == nullptr) {
        jobTicket->contents = NewRecords<t_JTJobTicketContents>(1);
    }
    jobTicket->contentsCount = 1;
    m_numContents = 1;
    m_contents.WriteTo(&jobTicket->contents[0]);
    // The old array is freed with its own count before the new one is built, as the number of
    // audits may have changed. Pointer and count are reset together, so an empty list leaves
    // neither behind.
    if (jobTicket->auditCount > 0) {
        JTFreeAudit(jobTicket->audits, jobTicket->auditCount);
    }
    jobTicket->audits = nullptr;
    jobTicket->auditCount = 0;
    if (!m_audits.empty()) {
        jobTicket->audits = NewRecords<t_JTAudit>(m_audits.size());
        jobTicket->auditCount = static_cast<int32_t>(m_audits.size());
        for (size_t i = 0; i < m_audits.size(); ++i) {
            m_audits[i].WriteTo(&jobTicket->audits[i]);
        }
    }
    // The copied extension is the base, and WriteAll and WriteSettings then put the current values
    // on top. In the opposite order the copy could replace them with older ones.
    XTRM_CopyExtension(&jobTicket->extension, &m_extension);
    XTRM_Extension extension(&jobTicket->extension);
    m_extensionData.WriteAll(extension);
    WriteSettings(extension);
}

// An opened ticket whose path is unchanged is updated in place; a ticket that is new, adopted or
// renamed is written as a whole file. Failures are logged and thrown.
void XTRM_JobTicket::Write(const RWWString& path)
{
    LCMN_StaticCriticalSectionLock lock(g_moduleLock);
    Precondition(JobTicketPtr() != nullptr, L"JobTicketPtr() != 0", __LINE__);
    if (JobTicketPtr() == nullptr) {
        return;
    }
    // A saved ticket has at least one audit. The added one stays in m_audits, so saving again does
    // not add another.
    if (m_audits.empty()) {
        AddAudit(XTRM_Audit());
    }
    // Must come before the branch below: a different path sets m_bWriteFullJobTicket. After
    // opening a.jt, Write with b.jt therefore writes a whole new file.
    if (!path.isNull()) {
        SetPath(path);
    }
    if (m_jobTicketOwnership == kOwned || m_bWriteFullJobTicket) {
        // Creating the new record first releases the opened one, which closes its file before
        // WriteFullJobTicket runs. An adopted record is kept and brought up to date in place.
        if (m_jobTicketOwnership == kOpened) {
            // Everything written comes from the members.
            CreateNewJobTicket();
        }
        SyncToJobTicket();
        Debug(L"Finished synchronizing job ticket structures.", __LINE__);
        RWCString bytes = GetLibraryPath();
        int32_t result = 0;
        {
            LCMN_LocaleSaver locale;
            result = WriteFullJobTicket(bytes.data(), static_cast<int32_t>(bytes.length()), JobTicketPtr());
        }
        if (result != 0) {
            RWWString text = RWWString(L"Failed to write the full job ticket file \"") + m_sJobTicketPathname +
                             L"\" to disk. Rerurid job ticket error code: " + iXTRM_Failure::Number(result);
            iXTRM_Log('W', text, kFile, __LINE__);
            iXTRM_Failure::Throw(kFile, __LINE__, XTRM_MSG_TICKET_WRITE_FAILED, text, {m_sJobTicketPathname});
        }
    } else {
        SyncToJobTicket();
        Debug(L"Finished synchronizing job ticket structures.", __LINE__);
        int32_t result = 0;
        {
            LCMN_LocaleSaver locale;
            result = WriteUpdatedJT(m_pFullJobTicket, 1);
        }
        if (result != 0) {
            // With these two results the pointer is already dead, and keeping it would lead to a
            // second release. After any other error the record stays held.
            if (result == kJTWriteNoDocument || result == kJTWriteUnreadableExtension) {
                // The library has released the record.
                m_pFullJobTicket = nullptr;
                m_jobTicketOwnership = kOwned;
            }
            RWWString text = RWWString(L"Failed to update the job ticket file \"") + m_sJobTicketPathname +
                             L"\". Rerurid job ticket error code: " + iXTRM_Failure::Number(result);
            iXTRM_Log('W', text, kFile, __LINE__);
            iXTRM_Failure::Throw(kFile, __LINE__, XTRM_MSG_TICKET_WRITE_FAILED, text, {m_sJobTicketPathname});
        }
        // The library has consumed the record: hold a live one of what was
        // written (the members are not read again).
        m_pFullJobTicket = nullptr;
        m_jobTicketOwnership = kOwned;
        // The pointer was cleared above, so the release at the start of OpenJobTicket does not
        // touch the consumed record.
        OpenJobTicket();
    }
    Debug(RWWString(L"Finished writing job ticket ") + m_sJobTicketPathname, __LINE__);
}

// Returns a reference to the member itself, so an assignment by the caller changes which record
// this ticket holds. The lock covers the synchronisation only and is gone once the reference is in
// use.
t_JTFullJobTicket*& XTRM_JobTicket::GetJTHandle()
{
    LCMN_StaticCriticalSectionLock lock(g_moduleLock);
    if (m_pFullJobTicket == nullptr) {
        iXTRM_Log('W',
                  L"GetJTHandle is returning a NULL job ticket handle. This means the job ticket doesn't exist on "
                  L"disk, and it wasn't initialized from a job ticket handle from Rerurid.",
                  kFile, __LINE__);
        return m_pFullJobTicket;
    }
    SyncToJobTicket();
    return m_pFullJobTicket;
}

// Drops the values that hold memory. The settings' flags and numbers are left to ResetKeys, which
// calls this first.
void XTRM_JobTicket::FreeKeyValues()
{
    m_audits.clear();
    m_pools.clear();
    for (Setting& setting : m_settings) {
        setting.wide = RWWString();
        setting.narrow = RWCString();
    }
    XTRM_ReleaseExtension(m_extension);
    // Emptied after the release, so that the next call, for example from the destructor, does not
    // release the same values twice.
    m_extension = JTExtension{};
}

void XTRM_JobTicket::ResetKeys()
{
    FreeKeyValues();
    for (Setting& setting : m_settings) {
        setting.present = false;
        setting.value = 0;
        setting.real = 0;
    }
    // A second read replaces the lists rather than appending to them.
    m_routes.clear();
    m_fontSearchPaths.clear();
    m_opiImageSearchPaths.clear();
}
