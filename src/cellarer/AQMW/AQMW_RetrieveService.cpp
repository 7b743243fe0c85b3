/*
 * Brings the archived files of a job back to disk. The job ticket is parsed into files, which are
 * grouped by physical archive, and each medium in a group gets its own retrieve thread. Results
 * come back as messages: a processed archive has its failed files either given up or put into a
 * retry set, and a finished medium starts a search for other copies of that set. Retried files
 * pass through the same grouping and dispatch as the first round. Cleanup finally decides, from
 * the failure counts and the number of files back, whether the job is set online.
 */
#include "AQMW/AQMW_RetrieveService.h"

#include "AELM/AELM_FindFileInstance.h"
#include "AELM/AELM_HotFolder.h"
#include "AELM/AELM_Messages.h"
#include "AELM/AELM_PhysicalArchives.h"
#include "AELM/AELM_RetrieveParser.h"
#include "AELM/AELM_ServerBindings.h"
#include "AMDM/AMDM_Medium.h"
#include "AQMW/AQMW_ArchiveCollection.h"
#include "AQMW/AQMW_MediumRetrieve.h"
#include "AQMW/AQMW_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Win32Exception.h"
#include "CORB/CORB_ObjectId.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBPS/DBPS_JacketInfo.h"
#include "FLSY/FLSY_FrontEndPath.h"
#include "FLSY/FLSY_RestoreTarget.h"
#include "JCKD/JCKD_Messages.h"
#include "JOBD/JOBD_JobFolderCreator.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "LFIL/LFIL_FoldersBeneath.h"
#include "MSGQ/MSGQ_FileError.h"
#include "MSGQ/MSGQ_ProcessArchive.h"
#include "XQMW/XQMW_Application.h"
#include "XTRM/XTRM_Archiver.h"
#include "XTRM/XTRM_JobTicket.h"
#include "diag/DIAG_Assert.h"
#include "private/iAQMW_Log.h"
#include "private/iAQMW_ServiceStep.h"
#include "private/iAQMW_TaskText.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

namespace {

constexpr const wchar_t* kFile = L"AQMW_RetrieveService";
constexpr wchar_t kServiceName[] = L"Retrieve";

// A read failure of the network or the date check: retried from another
// copy without black-listing the one that failed.
bool IsPassingFailure(uint32_t code)
{
    return code == ERROR_BAD_NETPATH || code == ERROR_DEV_NOT_EXIST || code == ERROR_BAD_NET_NAME ||
           code == ARCH_MSG_RETRIEVED_DATE_MISMATCH;
}

// What kept a file that may not be overwritten from its retrieve: its own
// online name, or only its fork file (the share's "._" companion or Helios
// resource file), which may hold a fork saved since the archive. The
// report names the file and it: moving it aside lets the file come back.
std::wstring InTheWay(const AELM_ArchiveFileInstance& file)
{
    const std::wstring path = file.GetPath();
    if (!file.IsForkFileInTheWay()) {
        return path;
    }
    try {
        // The companion's name depends on the kind of file system behind the share. An empty
        // result means there is no separate name to show, so the file's own path is reported.
        const std::wstring forkFile =
            FLSY_RestoreTarget::CompanionPath(path, FLSY_BackupFactory::GetFileSystemKind(path.c_str()));
        return forkFile.empty() ? path : forkFile;
    } catch (const COMN_Exception&) {
        // The share's kind cannot be asked now: the file stands for it.
        return path;
    }
}

}  // namespace

// The retry set borrows the archive type only as a container of files. It belongs to no physical
// archive, hence the default ids.
AQMW_RetrieveService::AQMW_RetrieveService(const MTHR_MessageQueue& parentMailbox,
                                           const MTHR_MessageQueue& mediaPoolMailbox, int32_t taskId,
                                           XTRM_JobTicket* jobTicket)
    : AQMW_ServiceThread(parentMailbox, mediaPoolMailbox, L"RetrieveThread", taskId, jobTicket),
      m_retrySet(COMN_Guid(), COMN_Guid(), COMN_Guid(), L"Retry Set")
{
}

AQMW_RetrieveService::~AQMW_RetrieveService() = default;

bool AQMW_RetrieveService::IsServiceName(const RWWString& name) { return name.std() == kServiceName; }

RWWString AQMW_RetrieveService::GetServiceName() const { return RWWString(kServiceName); }

void AQMW_RetrieveService::SendToParent(const MTHR_MessageBase& message)
{
    // The same message goes out twice, once under the job's id and once under the system object's
    // id.
    SendTaskMessageToParent(iAQMW_JobIdOf(GetJobTicket()), message);
    SendTaskMessageToParent(XQMW_Application::SystemObjectId(), message);
}

void AQMW_RetrieveService::Relay(int32_t code, const std::vector<std::wstring>& parameters)
{
    std::vector<RWWString> texts(parameters.begin(), parameters.end());
    RelayTaskMessage(code, texts);
}

bool AQMW_RetrieveService::RunService()
{
    // The helper runs RunSteps and is handed one callback to relay a message and one to clear the
    // success flag, so it needs no knowledge of this class.
    return iAQMW_RunServiceStep(
        kServiceName, GetTaskId(), [this] { return RunSteps(); },
        [this](const XGEN_TaskMessageData& message) { RelayTaskMessage(message); }, [this] { ClearSuccess(); });
}

// Must run before any file is placed: it sets m_jobFolder, which becomes the target root of each
// archive and the starting point for deletions before a retry. A folder that cannot be created is
// reported and gives false, while a jacket that is not found throws.
bool AQMW_RetrieveService::CreateJobFolder(AELM_JobTicketParser& parser)
{
    const RWWString root = parser.QueryJacketRootFolder();
    RWWString path;
    // Without an equivalent path the root folder is used as the ticket gives it.
    if (!FLSY_GetEquivalentPath(root, path)) {
        path = root;
    }
    m_jobFolder = path.std();
    DBPS_IterativeJacketInfoQuery query(DBIF_DatabaseFactory::GetDatabase(),
                                        CORB_ObjectId(iAQMW_JobIdOf(GetJobTicket())), DBPS_ActiveJacketsView);
    // The jacket is read for its page type, which the folder creator needs.
    JCKD_JacketInfo jacket;
    if (!query.GetNext(&jacket)) {
        throw COMN_Exception(JCKD_MSG_JACKET_NOT_FOUND, L"Jacket does not exist.", kFile, __LINE__);
    }
    try {
        JOBD_JobFolderCreator creator;
        creator.Create(path, static_cast<int32_t>(jacket.pageType));
    } catch (const COMN_Win32Exception& exception) {
        iAQMW_Log('E', kFile, __LINE__,
                  L"Unable to create the job folder: '" + path.std() + L"' - " + iAQMW_Report(exception));
        const ARCH_ErrorCode status(static_cast<uint32_t>(exception.GetCode()), ARCH_KindDisk);
        Relay(AQMW_MSG_JOB_FOLDER_NOT_CREATED, {path.std(), iAQMW_StatusText(status)});
        ClearSuccess();
        return false;
    }
    return true;
}

// Prepares the whole retrieve and dispatches it. The return comes before the files are back, since
// their results arrive later in OnArchiveProcessed and OnMediumFinished.
bool AQMW_RetrieveService::RunSteps()
{
    AELM_RetrieveParser parser(GetJobTicket(), GetBlackList());
    if (!ParseJobTicket(parser)) {
        return false;
    }
    // The parse has migrated the job's stored paths.
    m_jacketId = parser.GetJacketId();
    m_jacketRootFolder = parser.GetJacketRootFolder(false);
    if (!CreateJobFolder(parser)) {
        return false;
    }
    if (parser.GetFileCount() == 0) {
        return false;
    }
    // A file's bytes count once when read back, once when accepted.
    SetTotalBytes(2 * parser.SumFileSizes());
    std::vector<RWWString> pools;
    parser.GetArchiveMediaPoolNames(pools);
    // Kept for the retries, which look for other copies in these same pools.
    m_poolNames.assign(pools.begin(), pools.end());
    const XTRM_Archiver* archiver = GetJobTicket()->GetContents().GetArchiver();
    m_jacketType = archiver != nullptr ? archiver->GetArchiveValue() : 0;
    m_jacketName = parser.GetJacketName();

    AQMW_ArchiveCollection collection;
    AELM_JobTicketParser::FilePtr file;
    while (parser.RemoveFile(file, AELM_JobTicketParser::kUnsorted)) {
        PlaceFile(collection, *file);
    }
    // Dispatched only after the last file is placed, so that each archive goes out with its
    // complete list of files.
    StartArchives(collection, false);
    return true;
}

// Adds a file to its archive, creating the archive and the medium's thread when they are first
// needed. Two files in one archive and a third in another archive on the same medium give two
// archives but one thread. An exception ends the first round, whereas a retry catches it and gives
// up only the file concerned.
void AQMW_RetrieveService::PlaceFile(AQMW_ArchiveCollection& collection, AELM_ArchiveFileInstance& file)
{
    const COMN_Guid archiveId = file.GetPhysicalArchiveId();
    if (!collection.HasArchive(archiveId)) {
        try {
            AELM_ArchiveBase::Ptr archive(
                new AELM_ExistingArchive(archiveId, file.GetArchiveTime(), m_jacketId, m_jacketType, m_jacketName));
            const bool newMedium = collection.AddArchive(archive);
            const AMDM_MediumPtr medium = collection.GetMediumPtr(archiveId);
            if (medium.isNull()) {
                throw COMN_Exception(ARCH_MSG_UNKNOWN_MEDIUM, L"The archive's medium is not known.", kFile, __LINE__);
            }
            archive->SetBlockSize(medium->GetBlockSize());
            archive->SetTargetRoot(m_jobFolder);
            if (newMedium) {
                MediumThreadPtr thread(
                    new AQMW_MediumRetrieve(GetMailbox(), medium, GetJobTicket()->GetOverwriteExistingFiles()));
                AddMediumThread(thread);
                // The thread is made known to the service and to the collection before it starts
                // running.
                collection.SetThread(medium->GetMediumId(), thread);
                thread->Start();
            }
        } catch (const COMN_Exception& exception) {
            iAQMW_Log('E', kFile, __LINE__,
                      L"Unable to allocate the necessary resources to perform the retrieve for task: " +
                          std::to_wstring(GetTaskId()) + L" - " + iAQMW_Report(exception));
            throw;
        }
    }
    collection.AddFile(archiveId, file);
}

void AQMW_RetrieveService::StartArchives(AQMW_ArchiveCollection& collection, bool recovery)
{
    for (size_t i = 0; i < collection.numArchives(); ++i) {
        const AELM_ArchiveBase::Ptr archive = collection.GetArchive(i);
        if (dynamic_cast<AELM_ExistingArchive*>(archive.Get()) == nullptr) {
            DIAG_OnAssertFailure(L"0 != pArchive", nullptr, kFile, __LINE__);
            continue;
        }
        const AMDM_MediumPtr medium = collection.GetMediumPtr(archive->GetPhysicalArchiveId());
        Relay(AQMW_MSG_RETRIEVE_ARCHIVE_DISPATCHED,
              {iAQMW_Number(archive->GetFileCount()), medium.isNull() ? std::wstring() : medium->GetName()});
    }
    collection.ProcessArchives(recovery, true);
}

// Settles the files of one finished archive in three passes over the same iterator, which is why
// it is reset before each. The first pass counts the files that are back, the second looks for a
// reason to stop retrying, and the third gives up or queues each file that is not in the skipped
// state. A pending abort rules out retries from the start.
void AQMW_RetrieveService::OnArchiveProcessed(MSGQ_ProcessArchive* message)
{
    const AELM_ArchiveBase::Ptr archive = message->GetArchive();
    if (archive.Get() == nullptr) {
        return;
    }
    bool stopRetry = IsAbortPending();
    AELM_ArchiveFileInstance* file = nullptr;
    archive->ResetIterator();
    while (archive->NextFile(file)) {
        m_filesBack += file->WasRestored() ? 1 : 0;
    }
    archive->ResetIterator();
    while (!stopRetry && archive->NextFileNotInState(AELM_ArchiveFileInstance::kSkipped, file)) {
        // One such file is enough to stop retries for the whole archive, and the loop ends with
        // it. When the disk is full, another copy would have no more room than this one.
        stopRetry = file->isSaveSetFailed() || file->GetStatus().GetCode() == ERROR_DISK_FULL;
    }
    archive->ResetIterator();
    while (archive->NextFileNotInState(AELM_ArchiveFileInstance::kSkipped, file)) {
        // Files with a failed save set are neither queued for a retry nor reported one by one
        // here.
        if (file->isSaveSetFailed()) {
            continue;
        }
        const uint32_t code = file->GetStatus().GetCode();
        if (stopRetry || code == ARCH_MSG_OVERWRITE_DENIED || code == ERROR_CANT_RESOLVE_FILENAME ||
            !file->GetForkFault().empty()) {
            // Another copy would meet the same online file, the same link
            // on its way, or the same place its forks cannot be written to;
            // the copy read is not to blame.
            GiveUp(*file);
        } else if (++m_retries[file->GetPath()] > kMaxRetries) {
            // The count is kept by path, so it carries over from one copy to the next. It starts
            // at zero and is raised before the comparison, which allows exactly kMaxRetries
            // retries; the failure after that ends here.
            iAQMW_Log('W', kFile, __LINE__, L"Not retrying '" + file->GetPath() + L"' again: it failed as often as allowed");
            GiveUp(*file);
        } else if (IsPassingFailure(code) || GetBlackList()->AddFromError(*archive, *file)) {
            // A passing failure gets here without touching the black list, so the same copy may be
            // chosen again. For other failures the copy must first be entered in the black list;
            // if that is refused, the file is given up.
            m_retrySet.AddFile(*file);
        } else {
            GiveUp(*file);
        }
    }
}

// Failed files wait in the retry set until a medium finishes, so they are retried together and not
// one at a time.
void AQMW_RetrieveService::OnMediumFinished(MSGQ_MediumFinished*) { RetryFailedFiles(); }

void AQMW_RetrieveService::RetryFailedFiles()
{
    if (m_retrySet.GetFileCount() == 0) {
        return;
    }
    AQMW_ArchiveCollection collection;
    // The finder uses the same black list that OnArchiveProcessed fills, which keeps it from
    // choosing a copy already found bad.
    AELM_FindFileInstance finder(GetBlackList());
    // The notice is sent once in the life of the service, however many rounds of retries follow.
    if (!m_retryAnnounced) {
        m_retryAnnounced = true;
        Relay(AQMW_MSG_RETRYING_FAILED_FILES);
    }
    m_retrySet.ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (m_retrySet.NextFile(file)) {
        finder.Reset();
        const AELM_CopyResult found = finder.FindLatestCopy(*file, m_poolNames, AELM_FindFileInstance::kModeAnyCopy);
        bool retried = false;
        // The states are compared by their order, so AELM_MediumOffline is the lowest that still
        // allows a retry.
        if (found.code == AELM_CopyAccepted && found.bestState >= AELM_MediumOffline) {
            try {
                // A file can have been restored and still have failed a check, in which case it is
                // already counted as back. Deleting it takes the count from 1 to 0, and a
                // successful retry brings it to 1 again. This is settled before setPending changes
                // the file's state.
                if (DeletePreviousAttempt(*file) && file->WasRestored()) {
                    --m_filesBack;
                }
                file->setPending();
                PlaceFile(collection, *file);
                retried = true;
            } catch (const COMN_Exception& exception) {
                iAQMW_Log('E', kFile, __LINE__,
                          L"Unable to retry '" + file->GetPath() + L"' -- " + iAQMW_Report(exception));
            }
        }
        // Covers both a file without another usable copy and one whose preparation threw.
        if (!retried) {
            GiveUp(*file);
        }
        // Each file leaves the set whether it was retried or given up, so the next round starts
        // with an empty set. The removal comes last because the file is still used above.
        m_retrySet.RemoveCurrentFile();
    }
    // Passes true for recovery, which sets this dispatch apart from the first round.
    StartArchives(collection, true);
}

// Removes what the failed attempt left at the file's path. False means that nothing was deleted;
// the caller retries all the same and only leaves its count of files back unchanged.
bool AQMW_RetrieveService::DeletePreviousAttempt(AELM_ArchiveFileInstance& file)
{
    const std::wstring path = file.GetPath();
    LFIL_NameBeneath name(path.c_str());
    if (!name.Open(LFIL_FoldersBeneath::RootOf(path, m_jobFolder).c_str())) {
        // Nothing is deleted through a link: the retry meets the link and fails.
        iAQMW_Log('W', kFile, __LINE__,
                  L"Not deleting '" + path + L"' before its retry: a folder on its way is not a plain folder");
        return false;
    }
    file.DeleteOnlineFile(name);
    return true;
}

void AQMW_RetrieveService::GiveUp(AELM_ArchiveFileInstance& file)
{
    ReportFailedFile(file);
    // The total was set to twice the sum of the file sizes, so a file that will not come back must
    // fill both of its shares. Giving up a file of 500 bytes adds 1000; without this the progress
    // would not reach its end.
    AddProgress(2 * file.fileSize());
}

// Chooses the message that tells the user most about the failure. A fork fault is tested first and
// wins over whatever status code the file carries; codes without a case of their own fall through
// to the general system error.
void AQMW_RetrieveService::ReportFailedFile(AELM_ArchiveFileInstance& file)
{
    const std::wstring path = file.GetPath();
    const uint32_t code = file.GetStatus().GetCode();
    XGEN_TaskMessageData data;
    const std::wstring forkFault = file.GetForkFault();
    if (!forkFault.empty()) {
        data = iAQMW_Message(AQMW_MSG_RETRIEVE_FORKS_NOT_WRITTEN, {path, forkFault});
    } else if (code == ARCH_MSG_OVERWRITE_DENIED) {
        // The second parameter names what blocks the retrieve, which may be the fork file and not
        // the file itself.
        data = iAQMW_Message(AQMW_MSG_RETRIEVE_OVERWRITE_DENIED, {path, InTheWay(file)});
    } else if (code == ARCH_MSG_FILE_NAME_MISMATCH) {
        data = iAQMW_Message(AQMW_MSG_RETRIEVE_NAME_MISMATCH, {path});
    } else if (code == ARCH_MSG_RETRIEVED_CRC_MISMATCH) {
        // This value stays in the message when the CRC of the file on disk cannot be read, so the
        // mismatch is still reported.
        std::wstring restored = L"0";
        try {
            restored = iAQMW_Number(file.GetOnlineCrc());
        } catch (const COMN_Exception&) {
            // The restored file did not stay: its CRC is not known.
        }
        data = iAQMW_Message(AQMW_MSG_RETRIEVE_CRC_MISMATCH, {path, iAQMW_Number(file.crcWhenArchived()), restored});
    } else if (code == ARCH_MSG_RETRIEVED_DATE_MISMATCH) {
        std::wstring restored;
        try {
            restored = iAQMW_TimeText(file.GetModifiedTime());
        } catch (const COMN_Exception&) {
            // Nothing on disk to read the time of.
        }
        data = iAQMW_Message(AQMW_MSG_RETRIEVE_DATE_MISMATCH,
                             {path, iAQMW_TimeText(file.modifiedDateWhenArchived()), restored});
    } else if (code == ERROR_DISK_FULL) {
        // The disk it was written to is full: a write, not a check, failed.
        data = iAQMW_Message(AQMW_MSG_RETRIEVE_NOT_WRITTEN, {path, iAQMW_StatusText(file.GetStatus())});
    } else {
        data = iAQMW_Message(AELM_MSG_FILE_CHECK_SYSTEM_ERROR, {path, iAQMW_StatusText(file.GetStatus())});
    }
    // The error is built here and handled at once, by the same method that takes file error
    // messages, instead of being posted to a mailbox.
    MSGQ_FileError error(id(), data, 2);
    HandleFileError(&error);
}

// Does nothing if the script is disabled, if the jacket root folder was never set, or if that
// folder has no local path on a front end. The tests run in this order, so the translation is
// tried only with a folder to translate.
void AQMW_RetrieveService::RemoveArchiveExtensions()
{
    RWWString host;
    RWWString localPath;
    if (!FLSY_IsRunMangleScriptEnabled() || m_jacketRootFolder.std().empty() ||
        !FLSY_TranslateToFrontEndLocalPath(m_jacketRootFolder, host, localPath)) {
        return;
    }
    const std::string script = FLSY_FrontEndScriptText("rem_arch_ext.sh", localPath);
    // The script is announced before it runs, so the message is there even if the run fails.
    Relay(AELM_MSG_ARCHIVE_EXTENSION_SCRIPT, {PlatformUtf8ToWide(script)});
    FLSY_RunFrontEndScript(host, "rem_arch_ext.sh", localPath);
}

// Asks the jacket server to mark the job as not fully purged. Failures of the remote call are
// turned into a COMN_Exception, so callers need to know only that type.
void AQMW_RetrieveService::SetJacketOnline()
{
    const std::wstring jacket = m_jacketId.ToUuidWString();
    const char* first = nullptr;
    std::wstring text;
    try {
        AELM_JkdrServer jackets;
        CORB::idlAccessToken token;
        for (CORBA::Octet& byte : token.accessToken) {
            byte = 0;
        }
        CORB::idlUlong result = 0;
        jackets.GetProxy()->SetJacketOnlineState(token, CORB_ObjectId(m_jacketId).AsIdl(),
                                                 JCKD::JCKD_JobOnlineStateNotFullyPurged, true, 100, result);
        return;
    } catch (const CORB::idlFailure&) {
        throw COMN_Exception(ARCH_MSG_JACKET_SERVER_CORBA, L"CORB(idlFailure) on SetJacketOnlineState", kFile,
                             __LINE__);
    } catch (const CORBA::SystemException& exception) {
        first = "CORBA system exception on SetJacketOnlineState";
        text = PlatformUtf8ToWide(exception._name());
    } catch (const CORBA::UserException& exception) {
        first = "CORBA user exception on SetJacketOnlineState";
        text = PlatformUtf8ToWide(exception._name());
    } catch (const COMN_Exception& exception) {
        iAQMW_Log('E', kFile, __LINE__,
                  L"Failed to set Job : " + jacket + L" to  not purged state - " + iAQMW_Report(exception));
        throw;
    }
    // Only the two CORBA handlers that fill first and text lead here; the other paths have
    // returned or thrown.
    const std::wstring line = PlatformUtf8ToWide(first);
    iAQMW_Log('E', kFile, __LINE__, line + L"\n" + text);
    throw COMN_Exception(ARCH_MSG_JACKET_SERVER_CORBA, line.c_str(), kFile, __LINE__);
}

// Has three outcomes that are reported differently. Enabled folders are announced; an unreachable
// server also costs the task its success; folders that were listed but could not be enabled give
// only a warning. If the listing fails while the server is reachable, nothing is reported.
void AQMW_RetrieveService::EnableHotFolders()
{
    AELM_HotFolder hotFolder(CORB_ObjectId(m_jacketId).AsIdl());
    const bool listed = hotFolder.GetAllHotfolderLocations();
    // Enabling is tried only when the listing succeeded.
    if (listed && hotFolder.EnableAllVirtualPrinters()) {
        Relay(AQMW_MSG_HOT_FOLDERS_ENABLED);
        return;
    }
    // Read after both calls, so it covers a server lost during the listing as well as during the
    // enabling.
    const int32_t unreachable = hotFolder.GetUnreachableCode();
    if (unreachable != 0) {
        // Whether the job has hot folders is not known, or they were not
        // enabled: the job is not back as the workflow needs it.
        iAQMW_Log('W', kFile, __LINE__, L"Unable to reach the spool server to enable the job's hot folders");
        Relay(unreachable);
        Relay(AQMW_MSG_HOT_FOLDERS_NOT_ENABLED);
        ClearSuccess();
        return;
    }
    if (listed) {
        iAQMW_Log('W', kFile, __LINE__, L"Unable to enable the job's hot folder, continuing");
        Relay(AQMW_MSG_HOT_FOLDERS_NOT_ENABLED);
    }
}

bool AQMW_RetrieveService::CleanupService(int32_t, int32_t failedFiles, int32_t unprocessedFiles, int32_t recovered)
{
    // A job whose files did not all come back has not been retrieved,
    // however many file errors the ticket let the task go on with.
    if (failedFiles - recovered > 0 || unprocessedFiles > 0) {
        // Files recovered by a retry are set off against the failures: 5 failed and 5 recovered
        // leave the success as it is, while 5 failed and 3 recovered clear it.
        ClearSuccess();
    }
    // One file back is enough to go on with the steps below, even though the task as a whole has
    // failed.
    if (!IsSuccess() && m_filesBack == 0) {
        // Nothing of the job is back: the workflow goes on seeing the job
        // as it was, not online with nothing on disk.
        iAQMW_Log('W', kFile, __LINE__,
                  L"No file of the job came back: its hot folders and its online state are left as they were");
        Relay(AQMW_MSG_RETRIEVE_JOB_UNCHANGED);
        return true;
    }
    // The id is set only after the ticket has been parsed. If the run ended before that, it is
    // taken from the ticket, because the steps below need it.
    if (m_jacketId.IsNull()) {
        m_jacketId = iAQMW_JacketIdOf(GetJobTicket());
    }
    // Each step runs whatever became of the one before.
    EnableHotFolders();
    CleanupStep(L"archive-extension removal", [this] { RemoveArchiveExtensions(); });
    CleanupStep(L"setting of the jacket online", [this] { SetJacketOnline(); });
    return true;
}
