#include "AELM/AELM_ArchiveParser.h"

#include "AELM/AELM_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_MessageText.h"
#include "COMN/COMN_Win32Exception.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_ReadScope.h"
#include "FLSY/FLSY_ForkFileException.h"
#include "FLSY/FLSY_FrontEndPath.h"
#include "FLSY/FLSY_UnfinishedRestores.h"
#include "LFIL/LFIL_FileUtils.h"
#include "XTRM/XTRM_ExtensionScalar.h"
#include "XTRM/XTRM_JobTicket.h"
#include "private/iAELM_Log.h"
#include "private/iAELM_SizeWalks.h"
#include "win32/Win32Error.h"

namespace {

constexpr const wchar_t* kFile = L"AELM_ArchiveParser";
constexpr size_t kMaxPath = 260;

void Error(int line, const std::wstring& text) { iAELM_Log('E', kFile, line, text); }


}  // namespace

AELM_ArchiveParser::AELM_ArchiveParser(XTRM_JobTicket* ticket, const AELM_BlackList::Ptr& blackList)
    : AELM_JobTicketParser(ticket, blackList)
{
}

AELM_ArchiveParser::~AELM_ArchiveParser() = default;

bool AELM_ArchiveParser::WalksSizesAhead() const { return true; }

bool AELM_ArchiveParser::HasLockJob() const { return GetJobTicket()->HasLockJob(); }

bool AELM_ArchiveParser::GetLockJob() const { return GetJobTicket()->GetLockJob(); }

bool AELM_ArchiveParser::GetVerifyArchive() const
{
    XTRM_ExtensionBool& verify = GetJobTicket()->GetEntry<XTRM_ExtensionBool>("KVR_VerifyArchive");
    return verify.HasValue() ? verify.GetValue() : true;
}

bool AELM_ArchiveParser::Validate()
{
    bool valid = AELM_JobTicketParser::Validate();
    if (GetNumArchiveMediaPoolNames() == 0) {
        Error(__LINE__, L"Archive job ticket must specify a target media pool");
        valid = false;
    }
    if (!HasLockJob()) {
        Error(__LINE__, L"Archive job ticket must specify a job lock option");
        valid = false;
    }
    return valid;
}

void AELM_ArchiveParser::CollectFiles()
{
    CheckJobFolder();
    CollectOwnedFolders(false, IsWholeJacket());
    {
        // The registered ids of the owned folders' other files are read in
        // one transaction, not one each.
        const DBIF_ReadScope reads(DBIF_DatabaseFactory::GetDatabase());
        ProcessOwnedFolders();
    }
    const std::wstring jacketRoot = QueryJacketRootFolder().std();
    // Every file was walked as it came in; the check finds the answers.
    SizeWalks()->Finish();
    ResetFileIterator();
    FilePtr file;
    FLSY_UnfinishedRestores unfinished;
    while (NextFile(file)) {
        CheckFile(file, jacketRoot, unfinished);
    }
}

void AELM_ArchiveParser::CheckJobFolder()
{
    const std::wstring root = QueryJacketRootFolder().std();
    int error = 0;
    if (LFIL_IsDirectory(GetJacketRootFolder(true).std().c_str(), &error) ||
        !AELM_ArchiveFileInstance::SaysNothingOfTheFile(static_cast<uint32_t>(error))) {
        return;
    }
    const std::wstring why = COMN_SystemText(static_cast<DWORD>(error));
    Error(__LINE__, L"The job folder '" + root + L"' cannot be reached: " + why + L"; nothing is archived");
    QueueMessage(Message(AELM_MSG_JOB_FOLDER_NOT_ARCHIVED, {root, why}));
    throw COMN_Win32Exception(error, root.c_str(), kFile, __LINE__);
}

void AELM_ArchiveParser::CheckFile(const FilePtr& file, const std::wstring& jacketRoot,
                                   FLSY_UnfinishedRestores& unfinished)
{
    const std::wstring path = file->GetPath();
    try {
        uint32_t error = 0;
        if (!ComputeSizes(file, jacketRoot, error)) {
            ReportUnreachable(file, error);
        } else if (!ReportUnfinishedRestore(file, unfinished)) {
            // Read, and the share's way of keeping forks known by that.
            return;
        }
    } catch (const COMN_Win32Exception& failure) {
        Error(__LINE__, L"COMN_Win32Exception while verifying '" + path + L"' -- " + failure.GetText());
        ReportFileError(Message(AELM_MSG_FILE_CHECK_SYSTEM_ERROR, {path, FLSY_FailureText(failure)}));
    } catch (const COMN_Exception& failure) {
        if (failure.GetCode() == ARCH_MSG_FILE_ERROR_LIMIT) throw;
        Error(__LINE__, L"COMN_Exception exception thrown while verifying '" + path + L"' - " + failure.GetText());
        ReportFileError(Message(AELM_MSG_FILE_CHECK_ERROR, {path}));
    }
    RemoveCurrentFile();
}

bool AELM_ArchiveParser::ReportUnfinishedRestore(const FilePtr& file, FLSY_UnfinishedRestores& unfinished)
{
    if (file->isFolder()) return false;
    const std::wstring path = file->GetPath();
    const std::vector<std::wstring>& left = unfinished.Of(path);
    if (left.empty()) return false;
    // Cut short inside its commit, its data and fork file may be a pairing
    // that never was, and its own fork may lie under one of those names:
    // whether the commit had begun cannot be told from the names, so the
    // file waits for someone to see to it.
    const std::wstring names = FLSY_UnfinishedRestores::List(left);
    Error(__LINE__, L"Not archiving '" + path + L"' -- a restore of it did not finish and left " + names);
    ReportFileError(Message(AELM_MSG_RESTORE_NOT_FINISHED, {path, names}));
    return true;
}

// The backup-stream size and the current size, cached in the file's
// information by its walk ahead (a failure of that walk comes out here as
// this one's). The open that reads them also shows that the file is there:
// its path is looked at on its own only when that fails, to tell a file
// that is not there (false, error: the look's) from one that cannot be
// read (the failure passes on). Security data that cannot be read outside
// the jacket's folder is left out rather than losing the file.
bool AELM_ArchiveParser::ComputeSizes(const FilePtr& file, const std::wstring& jacketRoot, uint32_t& error)
{
    try {
        if (std::exception_ptr failure = SizeWalks()->TakeFailure(file.Get())) std::rethrow_exception(failure);
        file->GetArchiveSize();
        file->GetOnlineSize();
        file->MarkFoundAsRead();
        return true;
    } catch (const COMN_Win32Exception& failure) {
        if (!file->CheckAccessible(&error)) return false;
        RWWString virtualPath;
        if (!FLSY_GetVirtualServerPath(RWWString(file->GetPath()), virtualPath)) virtualPath = file->GetPath();
        if (failure.GetCode() != ERROR_ACCESS_DENIED || !file->IncludesSecurity() ||
            LFIL_IsPathUnder(virtualPath.data(), jacketRoot.c_str())) {
            throw;
        }
    } catch (const COMN_Exception&) {
        if (!file->CheckAccessible(&error)) return false;
        throw;
    }
    file->SetIncludesSecurity(false);
    file->RefreshFileInfo();
    file->GetArchiveSize();
    file->GetOnlineSize();
    return true;
}

void AELM_ArchiveParser::ReportUnreachable(const FilePtr& file, uint32_t error)
{
    const std::wstring path = file->GetPath();
    if (path.size() >= kMaxPath) {
        Error(__LINE__, L"Pathname exceeds the limit of MAX_PATH: " + path);
        ReportFileError(Message(AELM_MSG_PATH_TOO_LONG, {path}));
    } else if (!ReportBadName(path, L"filename is invalid (ends in ' ' or '.'")) {
        ReportNotThere(path, error);
    }
    file->UpdateOnlineStatus(true);
}

void AELM_ArchiveParser::ReportNotThere(const std::wstring& path, uint32_t error)
{
    if (!AELM_ArchiveFileInstance::SaysNothingOfTheFile(error)) {
        iAELM_Log('W', kFile, __LINE__, L"Could not archive file '" + path + L"' -- not online");
        ReportFileWarning(Message(AELM_MSG_FILE_NOT_ONLINE, {path}));
        return;
    }
    // Its share is down, or a folder on the way cannot be examined: the file
    // may well be there, and it is not archived.
    const std::wstring why = COMN_SystemText(static_cast<DWORD>(error));
    Error(__LINE__, L"Could not archive file '" + path + L"' -- it cannot be reached: " + why);
    ReportFileError(Message(AELM_MSG_FILE_CHECK_SYSTEM_ERROR, {path, why}));
}
