// One "Purge" task from start to finish, on the frame's worker thread.
#include <algorithm>
#include <ctime>
#include <memory>

#include "AELM/AELM_FileExclusionFilter.h"
#include "AELM/AELM_FindFileInstance.h"
#include "AELM/AELM_HotFolder.h"
#include "AELM/AELM_Messages.h"
#include "AELM/AELM_PurgeParser.h"
#include "AELM/AELM_ServerFailure.h"
#include "ARCH/ARCH_ErrorInjector.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_MessageText.h"
#include "COMN/COMN_Win32Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBAR/DBAR_RegisteredFileUpdates.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_Schema.h"
#include "DBPS/DBPS_PathMigrateHelper.h"
#include "FLSY/FLSY_ForkFileException.h"
#include "FLSY/FLSY_FrontEndPath.h"
#include "FLSY/FLSY_UnfinishedRestores.h"
#include "HPRP/HPRP_FormattedDetailMessage.h"
#include "LCMN/LCMN_ExceptionInfo.h"
#include "LCMN/LCMN_StructuredException.h"
#include "LFIL/LFIL_CheckedFile.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_FoldersBeneath.h"
#include "LFIL/LFIL_NotFound.h"
#include "LTIM/LTIM_FiletimeToRwtime.h"
#include "PQMW/PQMW_Messages.h"
#include "PQMW/PQMW_NewForks.h"
#include "PQMW/PQMW_PurgeQMW.h"
#include "TNOT/TNOT_NotificationAccumulatorForThread.h"
#include "XTRM/XTRM_JobTicket.h"
#include "private/iPQMW_Log.h"
#include "private/iPQMW_TaskMessage.h"
#include "rwtools/RWxmsg.h"
#include "win32/Win32Error.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Time.h"

namespace {

const char kExtensionScript[] = "add_arch_ext.sh";

std::wstring Equivalent(const std::wstring& path)
{
    RWWString equivalent;
    return FLSY_GetEquivalentPath(RWWString(path), equivalent) ? equivalent.std() : path;
}

// The folder is gone, as opposed to unreachable for the moment.
bool IsFolderGone(const std::wstring& folder)
{
    int error = 0;
    return !LFIL_IsDirectory(folder.c_str(), &error) && LFIL_IsNotFound(static_cast<DWORD>(error));
}

// Whether the copy found is one the purge goes by: accepted, on a medium it
// still counts.
bool IsAccepted(const AELM_CopyResult& found)
{
    return found.code == AELM_CopyAccepted && found.bestState > AELM_MediumDisabled;
}

// The job folder's share cannot be reached: what the folder holds is not
// known.
bool IsShareOutOfReach(DWORD error) { return error == ERROR_BAD_NETPATH || error == ERROR_BAD_NET_NAME; }

// The job folder is not there or its share cannot be reached: its check
// reports that.
bool IsOutOfReach(DWORD error) { return LFIL_IsNotFound(error) || IsShareOutOfReach(error); }

// Local time as text, the way the tools library writes a time by default.
std::wstring TimeText(const RWTime& time)
{
    struct tm fields = {};
    time.extract(&fields);
    char text[64] = {};
    std::strftime(text, sizeof text, "%x %X", &fields);
    return std::wstring(text, text + std::char_traits<char>::length(text));
}

// A file's own time the same way, with its part below the second when it
// has one ("12/14/26 10:25:00.476"), so that it never reads like the
// catalogue's whole second when it is not.
std::wstring TimeText(const FILETIME& time)
{
    constexpr ULONGLONG kTicksPerSecond = 10000000;
    const ULONGLONG ticks = PlatformFileTimeValue(time) % kTicksPerSecond;
    std::wstring text = TimeText(LTIM_FiletimeToRwtime(time));
    if (ticks == 0) return text;
    std::wstring fraction = std::to_wstring(kTicksPerSecond + ticks).substr(1);
    fraction.erase(fraction.find_last_not_of(L'0') + 1);
    return text + L"." + fraction;
}

// 1054588: the file's time now differs from the one archived.
XGEN_TaskMessageData ChangedMessage(AELM_ArchiveFileInstance& file)
{
    return iPQMW_TaskMessage(AELM_MSG_CHANGED_SINCE_ARCHIVE, {file.GetPath(), TimeText(file.modifiedDateWhenArchived()),
                                                              TimeText(file.GetModifiedFileTime())});
}

// The message of a file whose deletion found it changed after its check
// (ERROR_FILE_INVALID), by what it found changed: the file itself (1054588,
// its time then and now), its fork file (1054696, naming it, or the one
// saved since under another letter case: the times say nothing of a fork
// file), or only what moves neither (1054697, a named stream or an
// attribute written in place).
XGEN_TaskMessageData ChangedAfterCheckMessage(AELM_ArchiveFileInstance& file, const LFIL_NameAt& name,
                                              const LFIL_CheckedFile& checked)
{
    std::wstring forkName;
    switch (LFIL_WhatChanged(name, checked, &forkName)) {
    case LFIL_CheckedChange::kCompanion:
        return iPQMW_TaskMessage(AELM_MSG_FORK_FILE_CHANGED,
                                 {file.GetPath(), checked.CompanionPathOf(file.GetPath(), forkName)});
    case LFIL_CheckedChange::kStreams:
        return iPQMW_TaskMessage(AELM_MSG_STREAMS_CHANGED, {file.GetPath()});
    default:
        return ChangedMessage(file);
    }
}

// The deletion of a name that a walk from the job folder could not reach
// without passing a symbolic link (or not at all): COMN_Win32Exception 1921.
[[noreturn]] void RefuseOutsideJob(const std::wstring& path)
{
    iPQMW_Log('E', __LINE__, L"Not purging '" + path + L"' -- a folder on its way is not a plain folder of the job");
    throw COMN_Win32Exception(ERROR_CANT_RESOLVE_FILENAME, nullptr, kPQMWSource, __LINE__);
}

// Opens the name of a file of the job from the job folder down, never
// through a symbolic link, for the deletion to go through (a link swapped in
// for one of the folders on its way would lead the deletion out of the job);
// throws COMN_Win32Exception 1921 when the path does not lie below the job
// folder or that walk fails.
void OpenInsideJob(const std::wstring& root, LFIL_NameBeneath& name)
{
    const std::wstring& path = name.Path().std();
    if (!LFIL_IsPathUnder(path.c_str(), root.c_str()) || !name.Open(root.c_str())) {
        RefuseOutsideJob(path);
    }
}

// Tests hold the task's deletions at the delay points of the error-injection
// entry "PURGE" (only while the setting allows a test tool's table and the
// table defines that entry): point 0 when a file is about to be moved
// aside, 1 once it is, 2 before what was moved aside is removed, 3 before
// a name is moved back; a test or the soak ends the program there.
class DeletionHold {
public:
    DeletionHold() : m_entry(ARCH_ErrorInjector::Attach(L"PURGE", false))
    {
        if (m_entry->m_state != ARCH_EntryPrivate) {
            PlatformSetDeleteHook(&DeletionHold::Wait, m_entry);
        }
    }
    ~DeletionHold()
    {
        if (m_entry->m_state != ARCH_EntryPrivate) {
            PlatformSetDeleteHook(nullptr, nullptr);
        }
        ARCH_ErrorInjector::Detach(m_entry);
    }
    DeletionHold(const DeletionHold&) = delete;
    DeletionHold& operator=(const DeletionHold&) = delete;

private:
    static void Wait(PlatformDeleteStep step, LPCWSTR, void* context)
    {
        static_assert(static_cast<int>(PlatformDeleteStep::PuttingBack) + 1 == ARCH_DelayCount,
                      "one delay point a step");
        if (step > PlatformDeleteStep::PuttingBack) {
            return;  // the test step between a look and an open holds nothing
        }
        static_cast<ARCH_ErrorInjector*>(context)->Delay(static_cast<ARCH_DelayIndex>(step)).Wait();
    }

    ARCH_ErrorInjector* m_entry;
};

class PurgeTask {
public:
    PurgeTask(PQMW_PurgeQMW& application, int32_t taskId, const RWWString& service, XTRM_JobTicket& ticket)
        : m_application(application), m_taskId(taskId), m_service(service), m_blackList(new AELM_BlackList()),
          m_finder(m_blackList), m_parser(&ticket, m_blackList)
    {
    }

    bool Run();

private:
    typedef AELM_JobTicketParser::FilePtr FilePtr;

    // False when the task ends early (the job folder cannot be reached).
    bool Body();
    void MigratePaths();
    void RunArchiveExtensionScript();
    void Parse();
    // Puts back what deletions killed before they finished left moved aside
    // in the job folder, and reports each.
    void PutBackSetAside(const std::wstring& folder);
    // 1054691: what a deletion left aside stays there (its name taken, or,
    // for a fork file, its file's).
    void ReportSetAsideStays(const LFIL_SetAside& entry);
    // A folder of the job the sweep could not look into.
    void ReportNotSearched(const std::wstring& folder, DWORD error);
    bool CheckJobFolder();
    // 1054622 for a job folder missing where its share answers, or no
    // folder; 1054663 for one whose share cannot be reached (errors 53 and
    // 67), which fails the task, as does a job folder that cannot be looked
    // at for any other reason (1054622 then, the reason logged).
    void ReportMissingJobFolder(int error);
    // The job folder went during the task, not by it: logged, with what
    // follows for the task, and reported.
    void ReportJobFolderWentNotByIt(int error, const wchar_t* consequence = L"the job's state stays as it is");
    void SendParserMessages();
    void LoadPools();
    void ReportPools();
    // The copy finder's mode for the ticket's pools.
    uint32_t CopyMode() const
    {
        return m_pools.empty() ? AELM_FindFileInstance::kModeAnyCopy : AELM_FindFileInstance::kModeEveryPool;
    }
    void ReportTotals();
    void FileLoop();
    // One candidate from the abort check to its progress step; false when
    // the task is aborted (the candidate is not handled).
    bool HandleCandidate(AELM_ArchiveFileInstance& file);
    // What a candidate not found on disk is.
    enum class Missing {
        kGone,                 // its folder is there, or this task removed it
        kJobFolderOutOfSight,  // the job folder is not there: not processed
        kFolderOutOfSight,     // the folder that should hold it is not there
    };
    // Looks at the folder that should hold the candidate (and, when that is
    // not there, at the job folder); error: why the folder is not there.
    Missing Locate(const std::wstring& path, uint32_t& error);
    // Whether a folder the path lies in was removed by this task.
    bool InFolderPurged(const std::wstring& path) const;
    bool IsAbortRequested();
    void HandleFile(AELM_ArchiveFileInstance& file, XGEN_TaskMessageData& message);
    // The check of the file against its archived copies and what follows.
    void Check(AELM_ArchiveFileInstance& file, XGEN_TaskMessageData& message);
    void Decide(AELM_ArchiveFileInstance& file, const AELM_CopyResult& found, const LFIL_CheckedFile& checked,
                XGEN_TaskMessageData& message);
    // False when the file changed after its check and stays (message: why).
    bool Purge(AELM_ArchiveFileInstance& file, const LFIL_CheckedFile& checked, XGEN_TaskMessageData& message);
    // The file's name as a walk from the job folder root finds it now, in
    // the folders the task holds open; throws as OpenInsideJob.
    LFIL_NameAt NameInsideJob(const std::wstring& root, const std::wstring& path);
    // The folders the task holds open from the job folder root down.
    LFIL_FoldersBeneath& Folders(const std::wstring& root);
    // Whether the registered file at path is a fork file ("._NAME", or NAME
    // directly in a ".rsrc" folder) whose file NAME is there now, in any
    // letter case, or cannot be told apart from another name that differs
    // from it only in case: then the fork file stays with it. file receives
    // that file's path as found.
    bool ItsFileStays(const std::wstring& root, const std::wstring& path, std::wstring& file);
    void ReportFailure(const XGEN_TaskMessageData& message);
    // A failed file's message: to the coordinator and, in coordinator mode,
    // into the log as well (stand-alone, the frame logs what it would send).
    void ReportFile(const XGEN_TaskMessageData& message);
    void ReportProgress();
    // Empties and removes the job folder of a clean whole-jacket purge and
    // then records the job purged.
    void FinishJobFolder();
    // The purge removed the job folder and the jacket directory did not
    // take the job's state: an empty folder in its place keeps the job as a
    // purge finds one whose files are all gone, and the next purge finishes
    // it as usual. A folder missing says nothing a purge could go by: it
    // may only be out of sight, holding files never archived.
    void LeaveEmptyJobFolder(const std::wstring& folder);
    // Disables the job's hot folders before its folder is emptied; false
    // when the folder stays (they could not be, or the spool server could
    // not be reached).
    bool DisableHotFolders();
    // The jacket directory's records of the purged job: offline, and
    // completed when the ticket asks.
    void RecordJobPurged();
    void Closing();
    void Send(int32_t code, const std::vector<std::wstring>& parameters = {})
    {
        Send(iPQMW_TaskMessage(code, parameters));
    }
    void Send(const XGEN_TaskMessageData& message) { m_application.SendTaskMessage(m_taskId, m_service, message); }
    std::wstring TaskText() const { return std::to_wstring(m_taskId); }

    PQMW_PurgeQMW& m_application;
    int32_t m_taskId;
    RWWString m_service;
    bool m_result = true;
    int32_t m_total = 0;
    int32_t m_purged = 0;
    int32_t m_errors = 0;
    int32_t m_processed = 0;
    int32_t m_highest = 0;
    bool m_aborted = false;
    // The job folder went out of sight during the file loop: the candidates
    // in it were not processed.
    bool m_jobFolderOutOfSight = false;
    std::vector<std::wstring> m_pools;
    std::unordered_set<std::wstring> m_purgedPaths;
    // The fork files made or changed since the task began, which its folder
    // purges leave.
    PQMW_NewForks m_forks;
    AELM_BlackList::Ptr m_blackList;
    AELM_FindFileInstance m_finder;
    AELM_PurgeParser m_parser;
    std::wstring m_root;
    std::unique_ptr<AELM_FileExclusionFilter> m_filter;
    // The folders of the files deleted, from the job folder down.
    std::unique_ptr<LFIL_FoldersBeneath> m_folders;
    // What restores that did not finish left beside the files it checks.
    FLSY_UnfinishedRestores m_unfinished;
};

bool PurgeTask::Run()
{
    iPQMW_DEBUG(L"Started processing purge task: " << m_taskId);
    Send(AELM_MSG_PURGE_STARTED);
    try {
        if (!Body()) return m_result;
    } catch (const COMN_Exception& failure) {
        iPQMW_Log('W', __LINE__,
                  L"COMN_Exception caught while processing purge task: " + TaskText() + L" service reqest failed -- " +
                      failure.GetText());
        switch (static_cast<uint32_t>(failure.GetCode())) {
        case ARCH_MSG_FILE_ERROR_LIMIT:
            Send(AELM_MSG_ABORTED_FOR_FILE_ERRORS);
            break;
        case ARCH_MSG_INVALID_JOB_TICKET:
            Send(AELM_MSG_INVALID_JOB_TICKET);
            break;
        case ERROR_NETNAME_DELETED:
            Send(AELM_MSG_JOB_FOLDER_UNREACHABLE, {m_parser.GetJacketRootFolder(false).std()});
            break;
        case PQMW_MSG_SERVICE_REFUSED_TASK:
            Send(PQMW_MSG_SERVICE_REFUSED_TASK);
            break;
        default:
            // A workflow server or the catalogue that could not be reached
            // is named.
            Send(AELM_FailureMessage(failure.GetCode()));
        }
        m_result = false;
    } catch (const RWxmsg& failure) {
        iPQMW_Log('E', __LINE__,
                  std::wstring(L"Rogue Wave exception caught while processing") + L"purge task: " + TaskText() +
                      L" service reqest failed - " + RWWString(failure.why(), RWWString::ascii).std());
        Send(AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY);
        m_result = false;
    } catch (const LCMN_StructuredException& failure) {
        LCMN_StructuredException::Traceback(failure);
        iPQMW_Log('E', __LINE__,
                  std::wstring(L"Structured exception caught while processing ") + L"purge task: " + TaskText() +
                      L" unrecoverable error");
        throw;
    } catch (...) {
        iPQMW_Log('E', __LINE__, L"caught unknown exception \n");
        iPQMW_Log('E', __LINE__,
                  std::wstring(L"Unexpected exception caught while processing ") + L"purge task: " + TaskText() +
                      L" unrecoverable error");
        throw;
    }
    Closing();
    return m_result;
}

bool PurgeTask::Body()
{
    TNOT_NotificationAccumulatorForThread scope;
    DeletionHold hold;
    MigratePaths();
    RunArchiveExtensionScript();
    Parse();
    if (!CheckJobFolder()) return false;
    SendParserMessages();
    ReportPools();
    ReportTotals();
    FileLoop();
    scope.Commit();
    m_result = !m_aborted && m_errors == 0 && !m_jobFolderOutOfSight;
    FinishJobFolder();
    return true;
}

void PurgeTask::MigratePaths()
{
    bool migrated = false;
    const CORB_ObjectId jacket(m_parser.GetJacketId());
    DBPS_PathMigrateHelper migration(&jacket, migrated, "PQMW");
    migration.Execute();
    iPQMW_DEBUG(L"Path migration for job " << m_parser.GetJacketId().ToUuidWString() << L" returned "
                                           << (migrated ? L"true" : L"false"));
}

void PurgeTask::RunArchiveExtensionScript()
{
    if (!FLSY_IsRunMangleScriptEnabled()) return;
    RWWString server;
    RWWString localPath;
    if (!FLSY_TranslateToFrontEndLocalPath(m_parser.GetJacketRootFolder(false), server, localPath)) return;
    const std::string script = FLSY_FrontEndScriptText(kExtensionScript, localPath);
    Send(AELM_MSG_ARCHIVE_EXTENSION_SCRIPT, {std::wstring(script.begin(), script.end())});
    FLSY_RunFrontEndScript(server, kExtensionScript, localPath);  // what the script does is the front end's affair
}

void PurgeTask::Parse()
{
    try {
        const std::wstring folder = Equivalent(m_parser.QueryJacketRootFolder().std());
        // The task begins on the job folder's clock before it changes
        // anything there (a job folder that cannot be reached is reported
        // by its check).
        if (!m_forks.Begin(folder, m_parser.GetJacketId()) && !IsOutOfReach(GetLastError())) {
            iPQMW_Log('W', __LINE__,
                      L"Cannot read the time of the file system of '" + folder + L"': " +
                          COMN_SystemText(GetLastError()) + L"; no fork file of the job is deleted as litter");
        }
        PutBackSetAside(folder);
        m_parser.Parse();
    } catch (const COMN_Exception& failure) {
        iPQMW_Log('E', __LINE__,
                  std::wstring(L"Exception thrown while extracting the list of files ") + L"to purge for task: " +
                      TaskText() + L" - " + failure.GetText());
        SendParserMessages();
        throw;
    }
}

void PurgeTask::PutBackSetAside(const std::wstring& folder)
{
    std::vector<LFIL_SetAside> found;
    if (!LFIL_PutBackSetAside(folder.c_str(), found)) {
        // A job folder that is not there or cannot be reached is reported
        // by its check.
        const DWORD error = GetLastError();
        if (!IsOutOfReach(error)) {
            ReportNotSearched(folder, error);
        }
    }
    for (const LFIL_SetAside& entry : found) {
        switch (entry.state) {
        case PlatformSetAsideState::PutBack:
            iPQMW_Log('W', __LINE__,
                      L"File '" + entry.path + L"' was found moved aside as '" + entry.aside +
                          L"' by a deletion that did not finish; it is back under its name");
            Send(AELM_MSG_SET_ASIDE_PUT_BACK, {entry.path, entry.aside});
            m_forks.NotePutBack(entry.placed);
            break;
        case PlatformSetAsideState::Unknown:
            iPQMW_Log('W', __LINE__,
                      L"'" + entry.aside + L"' was left by a deletion that did not finish and tells no name; it stays");
            Send(AELM_MSG_SET_ASIDE_UNKNOWN, {entry.aside});
            break;
        default:
            if (entry.path.empty()) {
                ReportNotSearched(entry.aside, entry.error);
                break;
            }
            ReportSetAsideStays(entry);
        }
    }
}

void PurgeTask::ReportSetAsideStays(const LFIL_SetAside& entry)
{
    std::wstring reason = COMN_SystemText(entry.error);
    std::wstring file;
    bool companion = false;
    if (entry.state == PlatformSetAsideState::WithItsFile &&
        PQMW_NewForks::FileOfForkFile(entry.path, file, companion)) {
        // A fork file goes back only with its file, never beside another
        // file that took its file's name.
        reason = L"its file " + file + L" is not back under its name: " + reason;
    }
    iPQMW_Log('W', __LINE__,
              L"File '" + entry.path + L"', moved aside as '" + entry.aside +
                  L"' by a deletion that did not finish, stays there: " + reason);
    Send(AELM_MSG_SET_ASIDE_STAYS, {entry.path, entry.aside, reason});
}

void PurgeTask::ReportNotSearched(const std::wstring& folder, DWORD error)
{
    // What a deletion left aside below it stays hidden until a purge can
    // look there: the operator learns which folder to see to.
    iPQMW_Log('W', __LINE__,
              L"Could not look for files moved aside in '" + folder + L"': " + COMN_SystemText(error));
    Send(AELM_MSG_SET_ASIDE_NOT_SEARCHED, {folder, COMN_SystemText(error)});
}

bool PurgeTask::CheckJobFolder()
{
    m_root = m_parser.QueryJacketRootFolder().std();
    int error = 0;
    if (LFIL_IsDirectory(Equivalent(m_root).c_str(), &error)) return true;
    if (LFIL_IsNotFound(static_cast<DWORD>(error))) {
        // Moved away, renamed, or out of sight behind a mount point whose
        // volume went, perhaps with files never archived: nothing tells it
        // from a folder a purge removed, so the job stays as it is.
        iPQMW_Log('W', __LINE__, L"The job folder '" + m_root + L"' is missing: the job's state stays as it is");
    }
    ReportMissingJobFolder(error);
    return false;
}

void PurgeTask::ReportJobFolderWentNotByIt(int error, const wchar_t* consequence)
{
    // Moved away, or out of sight behind an empty mount point, perhaps with
    // files never archived. The job stays as it is.
    iPQMW_Log('W', __LINE__, L"The job folder '" + m_root + L"' went during the purge, not by it: " + consequence);
    ReportMissingJobFolder(error);
}

void PurgeTask::ReportMissingJobFolder(int error)
{
    const auto code = static_cast<DWORD>(error);
    if (code == ERROR_SUCCESS || LFIL_IsNotFound(code)) {
        // Missing where its share answers, or no folder: nothing of the job
        // is there to purge, and the task does not fail for it.
        Send(AELM_MSG_JOB_FOLDER_NOT_A_FOLDER);
        return;
    }
    // Its share cannot be reached (or the folder cannot be looked at): what
    // it holds is not known, so the task fails, the job as it is.
    iPQMW_Log('E', __LINE__, L"The job folder '" + m_root + L"' cannot be reached: " + COMN_SystemText(code));
    if (IsShareOutOfReach(code)) {
        Send(AELM_MSG_JOB_FOLDER_UNREACHABLE, {m_root});
    } else {
        Send(AELM_MSG_JOB_FOLDER_NOT_A_FOLDER);
    }
    m_result = false;
}

void PurgeTask::SendParserMessages()
{
    XGEN_TaskMessageData message;
    while (m_parser.NextMessage(message)) {
        Send(message);
    }
}

void PurgeTask::LoadPools()
{
    std::vector<RWWString> names;
    m_parser.GetArchiveMediaPoolNames(names);
    for (const RWWString& name : names) {
        m_pools.push_back(name.std());
    }
    PQMW_NormalizePoolNames(m_pools);
}

void PurgeTask::ReportPools()
{
    LoadPools();
    if (m_pools.empty()) {
        Send(AELM_MSG_PURGE_ANY_POOL);
    } else if (m_pools.size() == 1) {
        Send(AELM_MSG_PURGE_POOL, {m_pools.front()});
    } else {
        Send(AELM_MSG_PURGE_POOLS, {PQMW_FormatList(m_pools)});
    }
}

void PurgeTask::ReportTotals()
{
    m_total = static_cast<int32_t>(m_parser.GetFileCount());
    if (m_total <= 0) return;
    // A candidate whose size cannot be read now counts nothing here; its
    // check fails it with its reason.
    const uint64_t size = m_parser.SumFileSizesAndCount();
    if (size > 0) {
        Send(AELM_MSG_PURGE_CANDIDATES, {std::to_wstring(m_total), std::to_wstring(size)});
    } else {
        Send(AELM_MSG_PURGE_CANDIDATES_EMPTY, {std::to_wstring(m_total)});
    }
}

bool PurgeTask::IsAbortRequested()
{
    RWWString reason;
    if (!m_application.IsTerminated() && !m_application.CheckForAbort(m_taskId, reason)) return false;
    m_aborted = true;
    iPQMW_DEBUG(L"Aborting purge task: " << m_taskId << L" for reason: " << reason.std());
    Send(AELM_MSG_TASK_ABORTED);
    return true;
}

void PurgeTask::FileLoop()
{
    // The folders of the files the loop checks are listed about once for
    // the names looked for in them (fork files missing, or asked whether
    // another name differs from theirs only in letter case).
    PlatformMissingNameScope names;
    m_filter = std::make_unique<AELM_FileExclusionFilter>(m_root);
    // Registered fork files come after every other candidate: a file whose
    // fork file is registered too is decided first, and its fork file then
    // goes with it or stays with it.
    std::vector<FilePtr> forkFiles;
    FilePtr file;
    while (m_parser.RemoveFile(file, AELM_JobTicketParser::kFoldersFirstByPath)) {
        std::wstring itsFile;
        bool companion = false;
        if (!file->isFolder() && PQMW_NewForks::FileOfForkFile(file->GetPath(), itsFile, companion)) {
            forkFiles.push_back(file);
            continue;
        }
        if (!HandleCandidate(*file)) break;
    }
    if (!m_aborted) {
        for (const FilePtr& forkFile : forkFiles) {
            if (!HandleCandidate(*forkFile)) break;
        }
    }
    m_folders.reset();
}

bool PurgeTask::HandleCandidate(AELM_ArchiveFileInstance& file)
{
    m_finder.Reset();
    if (IsAbortRequested()) return false;
    XGEN_TaskMessageData message;
    uint32_t error = 0;
    if (!file.CheckAccessible(&error)) {
        const Missing missing = LFIL_IsNotFound(error) ? Locate(file.GetPath(), error) : Missing::kFolderOutOfSight;
        if (missing == Missing::kGone) {
            // Already gone from disk: nothing is left to purge.
            file.setSkipped();
            ++m_purged;
            return true;
        }
        // In the job folder out of sight: not processed (reported once).
        if (missing == Missing::kJobFolderOutOfSight) return true;
        // Unreachable for now (a share that is down), or in a folder of the
        // job out of sight (moved away): not gone.
        message = iPQMW_TaskMessage(AELM_MSG_FILE_CHECK_SYSTEM_ERROR, {file.GetPath(), COMN_SystemText(error)});
        file.setFailed(ARCH_ErrorCode(AELM_MSG_FILE_CHECK_SYSTEM_ERROR, ARCH_KindLogic));
    } else {
        HandleFile(file, message);
    }
    if (file.isFailed()) ReportFailure(message);
    ReportProgress();
    return true;
}

PurgeTask::Missing PurgeTask::Locate(const std::wstring& path, uint32_t& error)
{
    // Only a candidate not found comes here (rarely): the look at its
    // folder costs no file that is there anything.
    const size_t cut = path.find_last_of(L'\\');
    if (cut != std::wstring::npos && cut > 0) {
        if (InFolderPurged(path)) return Missing::kGone;
        int folderError = 0;
        if (LFIL_IsDirectory(path.substr(0, cut).c_str(), &folderError)) return Missing::kGone;
        if (folderError != 0) error = static_cast<uint32_t>(folderError);
    }
    int rootError = 0;
    if (LFIL_IsDirectory(Equivalent(m_root).c_str(), &rootError)) return Missing::kFolderOutOfSight;
    // Moved away or renamed, or out of sight behind a mount point whose
    // volume went: what is left of the job there was never looked at.
    if (!m_jobFolderOutOfSight) {
        m_jobFolderOutOfSight = true;
        ReportJobFolderWentNotByIt(rootError,
                                   L"the files left in it are not processed and the job's state stays as it is");
    }
    return Missing::kJobFolderOutOfSight;
}

bool PurgeTask::InFolderPurged(const std::wstring& path) const
{
    if (m_purgedPaths.empty()) return false;
    for (size_t cut = path.find_last_of(L'\\'); cut != std::wstring::npos && cut > 0;
         cut = path.find_last_of(L'\\', cut - 1)) {
        if (m_purgedPaths.count(path.substr(0, cut)) != 0) return true;
    }
    return false;
}

void PurgeTask::HandleFile(AELM_ArchiveFileInstance& file, XGEN_TaskMessageData& message)
{
    const std::wstring path = file.GetPath();
    // The file's catalogue updates are written once it is decided: the
    // state its check confirmed and, after a deletion, its offline state in
    // one statement and one commit, right after the deletion as before.
    // Nothing in between reads them; a purge killed before that commit
    // leaves the row as the task found it.
    DBAR_RegisteredFileBatch updates(DBIF_DatabaseFactory::GetDatabase());
    Check(file, message);
    for (const DBAR_RegisteredFileBatch::Failure& failure : updates.Commit()) {
        iPQMW_Log('W', __LINE__, L"Unable to update the online/archive status of file: '" + path + L"' - " + failure.text);
    }
}

void PurgeTask::Check(AELM_ArchiveFileInstance& file, XGEN_TaskMessageData& message)
{
    const std::wstring path = file.GetPath();
    try {
        LFIL_CheckedFile checked;
        const AELM_CopyResult found =
            m_finder.CheckFileAgainstArchive(file, m_pools, CopyMode(), false, true, &checked);
        Decide(file, found, checked, message);
    } catch (const COMN_Win32Exception& failure) {
        iPQMW_Log('E', __LINE__, L"COMN_Win32Exception while processing '" + path + L"' -- " + failure.GetText());
        message = iPQMW_TaskMessage(AELM_MSG_FILE_CHECK_SYSTEM_ERROR, {path, FLSY_FailureText(failure)});
        file.setFailed(ARCH_ErrorCode(AELM_MSG_FILE_CHECK_SYSTEM_ERROR, ARCH_KindLogic));
    } catch (const COMN_Exception& failure) {
        if (AELM_IsOutage(failure.GetCode())) {
            // The catalogue (or a server) cannot be reached: no file can be
            // judged now. The task ends there, naming what it could not
            // reach; the file and those after it are not processed.
            iPQMW_Log('E', __LINE__, L"COMN_Exception while processing '" + path + L"' -- " + failure.GetText());
            throw;
        }
        const auto code = static_cast<uint32_t>(failure.GetCode());
        if (code == ARCH_MSG_UNKNOWN_MEDIUM) {
            message = iPQMW_TaskMessage(AELM_MSG_FILE_MEDIUM_UNKNOWN, {path});
        } else if (code == ARCH_MSG_RSM_UNREACHABLE) {
            message = iPQMW_TaskMessage(AELM_MSG_FILE_MEDIA_UNREACHABLE, {path});
        } else {
            iPQMW_Log('E', __LINE__, L"COMN_Exception while processing '" + path + L"' -- " + failure.GetText());
            message = iPQMW_TaskMessage(
                code == ARCH_MSG_RSM_ERROR ? AELM_MSG_FILE_MEDIA_ERROR : AELM_MSG_FILE_CHECK_ERROR, {path});
        }
        file.setFailed(ARCH_ErrorCode(code, ARCH_KindLogic));
    }
}

bool PurgeTask::Purge(AELM_ArchiveFileInstance& file, const LFIL_CheckedFile& checked, XGEN_TaskMessageData& message)
{
    const std::wstring path = file.GetPath();
    const std::wstring root = Equivalent(m_root);
    uint32_t error = 0;
    LFIL_NameAt held;
    if (file.isFolder()) {
        LFIL_NameBeneath name(path.c_str());
        OpenInsideJob(root, name);
        m_application.PurgeFolder(m_taskId, m_service, root, path, *m_filter, m_purgedPaths, m_forks);
        error = file.DeleteCheckedFile(name, checked);
    } else {
        std::wstring itsFile;
        if (ItsFileStays(root, path, itsFile)) {
            iPQMW_VERBOSE(L"Not purging registered file: '" << path << L"' -- the fork file of '" << itsFile
                                                               << L"', which stays");
            message = iPQMW_TaskMessage(AELM_MSG_FORK_FILE_STAYS_WITH_ITS_FILE, {path, itsFile});
            return false;
        }
        if (const std::vector<std::wstring>& left = m_unfinished.Of(path); !left.empty()) {
            // Its own fork may lie under one of those names, and whether
            // the restore had begun to put the file in place cannot be told.
            const std::wstring names = FLSY_UnfinishedRestores::List(left);
            iPQMW_Log('W', __LINE__,
                      L"Not purging registered file: '" + path + L"' -- a restore of it did not finish and left " +
                          names);
            message = iPQMW_TaskMessage(AELM_MSG_RESTORE_NOT_FINISHED, {path, names});
            return false;
        }
        held = NameInsideJob(root, path);
        error = file.DeleteCheckedFile(held, checked);
    }
    if (error == ERROR_FILE_INVALID) {
        // A new version was saved in its place after the check, or its fork
        // file or streams changed: that was never archived, so it stays.
        iPQMW_VERBOSE(L"Not purging registered file: '" << path << L"' -- changed since its check");
        file.RefreshFileInfo();
        message = held.IsEmpty() ? ChangedMessage(file) : ChangedAfterCheckMessage(file, held, checked);
        file.UpdateOnlineArchiveStatus(true);
        return false;
    }
    if (error != 0) {
        // It could not be reached for the deletion (its share went down
        // meanwhile): it is still there, so the file fails.
        throw COMN_Win32Exception(static_cast<int32_t>(error), nullptr, kPQMWSource, __LINE__);
    }
    file.setSkipped();
    m_purgedPaths.insert(path);
    ++m_purged;
    return true;
}

LFIL_FoldersBeneath& PurgeTask::Folders(const std::wstring& root)
{
    if (!m_folders || m_folders->GetRoot() != root) {
        m_folders = std::make_unique<LFIL_FoldersBeneath>(root);
    }
    return *m_folders;
}

LFIL_NameAt PurgeTask::NameInsideJob(const std::wstring& root, const std::wstring& path)
{
    LFIL_NameAt name;
    if (!Folders(root).OpenNameAsNow(path, name)) {
        RefuseOutsideJob(path);
    }
    return name;
}

bool PurgeTask::ItsFileStays(const std::wstring& root, const std::wstring& path, std::wstring& file)
{
    bool companion = false;
    if (!PQMW_NewForks::FileOfForkFile(path, file, companion)) return false;
    LFIL_NameAt name;
    DWORD kind = INVALID_FILE_ATTRIBUTES;
    if (Folders(root).OpenNameAsNow(file, name, &kind)) {
        if (kind == INVALID_FILE_ATTRIBUTES || kind == FILE_ATTRIBUTE_DIRECTORY) return false;
        file.replace(file.rfind(L'\\') + 1, std::wstring::npos, name.name);
        return true;
    }
    if (LFIL_IsNotFound(GetLastError())) return false;
    // A link on the way refuses the fork file's deletion too (1921);
    // otherwise several names differ from the file's only in letter case,
    // or it cannot be looked at: which file it is cannot be told, and the
    // fork file stays.
    NameInsideJob(root, path);
    return true;
}

void PurgeTask::Decide(AELM_ArchiveFileInstance& file, const AELM_CopyResult& found, const LFIL_CheckedFile& checked,
                       XGEN_TaskMessageData& message)
{
    const std::wstring path = file.GetPath();
    const std::wstring notPurging = L"Not purging registered file: '" + path;
    int32_t code = 0;
    if (IsAccepted(found)) {
        if (Purge(file, checked, message)) return;
        code = message.GetCode();
    } else if (found.code == AELM_CopyMissesPools) {
        iPQMW_VERBOSE(notPurging << L"File was not found in ALL the specified pools.");
        code = AELM_MSG_COPY_MISSING_IN_POOLS;
        message = iPQMW_TaskMessage(code, {path, PQMW_FormatList(m_finder.GetPoolsWithoutCopy())});
    } else if (found.bestState == AELM_MediumDisabled) {
        const std::wstring medium = m_finder.GetMediumName();
        iPQMW_VERBOSE(notPurging << L"' -- archive medium '" << medium << L"' is disabled");
        code = AELM_MSG_COPY_ON_DISABLED_MEDIUM;
        message = iPQMW_TaskMessage(code, {path, medium});
    } else if (found.bestState == AELM_MediumRejected) {
        const std::wstring medium = m_finder.GetMediumName();
        iPQMW_VERBOSE(notPurging << L"' -- archive medium '" << medium << L"' cannot be found");
        code = AELM_MSG_COPY_ON_REJECTED_MEDIUM;
        message = iPQMW_TaskMessage(code, {path, medium});
    } else if (found.code == AELM_OnlineCrcDiffers) {
        iPQMW_VERBOSE(notPurging << L"' -- CRC mismatch");
        code = AELM_MSG_CRC_CHANGED_SINCE_ARCHIVE;
        message = iPQMW_TaskMessage(
            code, {path, std::to_wstring(file.crcWhenArchived()), std::to_wstring(file.GetOnlineCrc())});
    } else if (found.code == AELM_OnlineTimeDiffers) {
        iPQMW_VERBOSE(notPurging << L"' -- date/time mismatch");
        code = AELM_MSG_CHANGED_SINCE_ARCHIVE;
        message = ChangedMessage(file);
    } else if (found.code == AELM_NoUsableCopy) {
        iPQMW_VERBOSE(notPurging << L"' -- no archive available");
        code = AELM_MSG_NOT_ARCHIVED;
        message = iPQMW_TaskMessage(code, {path});
    } else {
        iPQMW_Log('E', __LINE__,
                  L"Invalid archive status: " + std::to_wstring(found.code) + L" Medium status: " +
                      std::to_wstring(found.bestState));
        LCMN_RaiseFatalError(L"PQMW_PurgeQMW(685): FATAL ERROR");
    }
    file.setFailed(ARCH_ErrorCode(static_cast<uint32_t>(code), ARCH_KindLogic));
}

void PurgeTask::ReportFailure(const XGEN_TaskMessageData& message)
{
    if (m_parser.IsMaxFileErrorsLimited()) {
        ReportFile(message);
        throw COMN_Exception(static_cast<int32_t>(ARCH_MSG_FILE_ERROR_LIMIT), L"Purge task aborted due to file error",
                             kPQMWSource, __LINE__);
    }
    const int32_t limit = m_parser.GetMaxFileErrors();
    if (m_errors < limit) {
        ReportFile(message);
        if (m_errors + 1 == limit) Send(AELM_MSG_FILE_ERROR_LIMIT_REACHED);
    }
    ++m_errors;
}

void PurgeTask::ReportFile(const XGEN_TaskMessageData& message)
{
    Send(message);
    if (m_application.IsStandalone()) return;
    const std::string task = "Task " + std::to_string(m_taskId);
    HPRP_FormattedDetailMessage(static_cast<uint32_t>(message.GetCode()), message.GetParams())
        .Log(task.c_str(), kPQMWSource, kPQMWSource, __LINE__);
}

void PurgeTask::ReportProgress()
{
    ++m_processed;
    const int32_t divisor = std::max(m_total, 1);
    const int32_t percent = static_cast<int32_t>(static_cast<int64_t>(m_processed) * 100 / divisor);
    if (percent <= m_highest) return;
    m_highest = percent;
    m_application.SetTaskStatus(m_taskId, m_service, percent);
    iPQMW_VERBOSE(m_service.std() << L" task: " << m_taskId << L" is " << percent << L"% complete");
}

void PurgeTask::FinishJobFolder()
{
    const std::wstring folder = Equivalent(m_root);
    if (!m_result || !m_parser.IsWholeJacket()) return;
    int error = 0;
    if (!LFIL_IsDirectory(folder.c_str(), &error)) {
        ReportJobFolderWentNotByIt(error);
        return;
    }
    if (!DisableHotFolders()) return;
    // Only the folder purge's own removal counts: a folder that went while
    // it worked, or between the look above and its walk, is out of sight.
    if (!m_application.PurgeFolder(m_taskId, m_service, folder, folder, *m_filter, m_purgedPaths, m_forks)) {
        if (IsFolderGone(folder)) ReportJobFolderWentNotByIt(ERROR_PATH_NOT_FOUND);
        return;
    }
    try {
        RecordJobPurged();
    } catch (...) {
        LeaveEmptyJobFolder(folder);
        throw;
    }
}

void PurgeTask::LeaveEmptyJobFolder(const std::wstring& folder)
{
    if (CreateDirectoryW(folder.c_str(), nullptr)) {
        iPQMW_Log('W', __LINE__,
                  L"The job's state could not be recorded: an empty job folder '" + folder +
                      L"' stands in place of the one removed, for the next purge of the job to finish it");
        return;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) return;  // made again meanwhile: the next purge judges what it holds
    iPQMW_Log('E', __LINE__,
              L"The job's state could not be recorded, and no empty job folder could be made in place of '" + folder +
                  L"': " + COMN_SystemText(error) + L"; the job stays online with its folder missing");
}

bool PurgeTask::DisableHotFolders()
{
    AELM_HotFolder hotFolder(CORB_ObjectId(m_parser.GetJacketId()).AsIdl());
    const bool listed = hotFolder.GetAllHotfolderLocations();
    if (listed && hotFolder.DisableAllVirtualPrinters()) {
        Send(AELM_MSG_HOT_FOLDERS_DISABLED);
        return true;
    }
    if (hotFolder.GetUnreachableCode() != 0) {
        // Whether the job has hot folders that still feed its folder is not
        // known: the folder stays, the jacket online, for the next purge of
        // the job to finish.
        iPQMW_Log('W', __LINE__, L"Unable to reach the spool server to disable the job's hot folders");
        Send(hotFolder.GetUnreachableCode());
        Send(AELM_MSG_HOT_FOLDERS_NOT_DISABLED);
        m_result = false;
        return false;
    }
    if (listed) {
        iPQMW_Log('W', __LINE__, L"Unable to disable the job's hot folder before purging, continuing");
        Send(AELM_MSG_HOT_FOLDERS_NOT_DISABLED);
        return false;
    }
    return true;
}

void PurgeTask::RecordJobPurged()
{
    m_parser.SetJobOffline();
    if (m_parser.GetMarkJobCompleteIfPurgeSucceeds()) {
        iPQMW_Log('i', __LINE__, L"Setting job to an inactive state.");
        m_parser.SetJobCompleted();
    }
}

void PurgeTask::Closing()
{
    // The console line counts what the closing messages count, in their
    // words: deleted (processed), failed, not processed.
    const int32_t left = std::max(m_total - m_errors - m_purged, 0);
    if (m_result || m_purged > 0) Send(AELM_MSG_FILES_PROCESSED, {std::to_wstring(m_purged)});
    if (m_errors > 0) Send(AELM_MSG_FILES_FAILED, {std::to_wstring(m_errors)});
    if (left > 0) Send(AELM_MSG_FILES_NOT_PROCESSED, {std::to_wstring(left)});
    XQMW_Application::PrintTaskLine(m_taskId, L" deleted " + std::to_wstring(m_purged) + L" files, failed " +
                                                  std::to_wstring(m_errors) + L", not processed " +
                                                  std::to_wstring(left));
    iPQMW_DEBUG(L"Finished processing purge task: " << m_taskId << L", status: "
                                                    << (m_result ? L"successful" : L"failed"));
}

}  // namespace

bool PQMW_PurgeQMW::ProcessTask(int32_t taskId, const RWWString& service, XTRM_JobTicket& ticket)
{
    if (m_terminated) {
        iPQMW_Log('W', __LINE__, L"Not processing task: " + std::to_wstring(taskId) + L", QMW has been terminated");
        PrintTaskFinished(taskId, false);
        return false;
    }
    PrintTaskLine(taskId, L" started");
    // Schema steps applied since they were read count from this task on.
    DBIF_Schema::ReadStepsAgainWhereMissing(DBIF_DatabaseFactory::GetDatabase());
    bool success = false;
    try {
        PurgeTask task(*this, taskId, service, ticket);
        success = task.Run();
    } catch (...) {
        PrintTaskFinished(taskId, false);
        throw;
    }
    PrintTaskFinished(taskId, success);
    return success;
}

void PQMW_NormalizePoolNames(std::vector<std::wstring>& names)
{
    for (std::wstring& name : names) {
        if (name.compare(0, 4, L"raw:") == 0 || name.compare(0, 4, L"mtf:") == 0) {
            name.erase(0, 4);
        }
    }
    names.erase(std::unique(names.begin(), names.end()), names.end());
}
