/*
 * Builds the list of files an archive task will process from a job ticket. Parse validates the
 * ticket, runs the path migration, fills m_store with the selected files or the whole jacket, and
 * hands over to CollectFiles. Folders gathered by CollectOwnedFolders are walked on disk, or
 * looked up in the catalogue, for files not yet listed. Store keys are lower-cased virtual-server
 * paths, so two spellings of one path meet in one entry. Trouble with a single file goes through
 * ReportLimited, which queues a message for NextMessage within a budget or ends the parse with a
 * COMN_Exception.
 */
#include "AELM/AELM_JobTicketParser.h"

#include <algorithm>

#include "AELM/AELM_FileExclusionFilter.h"
#include "AELM/AELM_Messages.h"
#include "AELM/AELM_SaveSet.h"
#include "ARCH/ARCH_Messages.h"
#include "CNFG/CNFG_RegNamedValue.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_ScopeGuard.h"
#include "COMN/COMN_Win32Exception.h"
#include "CORB/CORB_ExceptionText.h"
#include "CORB/CORB_ObjectId.h"
#include "CORB/CORB_WStringFunctions.h"
#include "DBAR/DBAR_ArchiveFile.h"
#include "DBAR/DBAR_QueryArchivedFilesInDirectory.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBPS/DBPS_PathMigrateHelper.h"
#include "DBPS/DBPS_RegisteredFile.h"
#include "FLSY/FLSY_BkReadHelios.h"
#include "FLSY/FLSY_ForkFileException.h"
#include "FLSY/FLSY_FrontEndPath.h"
#include "FLSY/FLSY_TemporaryNames.h"
#include "LFIL/LFIL_CheckedFile.h"
#include "LFIL/LFIL_FileUtils.h"
#include "LFIL/LFIL_FindFileRecursive.h"
#include "LFIL/LFIL_PathName.h"
#include "PFIL/PFIL_FileLocation.h"
#include "XTRM/XTRM_JobTicket.h"
#include "diag/DIAG_Assert.h"
#include "idl/RFIL.hh"
#include "private/iAELM_BatchesAhead.h"
#include "private/iAELM_HeliosShare.h"
#include "private/iAELM_Log.h"
#include "private/iAELM_LowerCase.h"
#include "private/iAELM_ParserHooks.h"
#include "private/iAELM_Remote.h"
#include "private/iAELM_SizeWalks.h"
#include "win32/Win32Error.h"

namespace {

constexpr const wchar_t* kFile = L"AELM_JobTicketParser";
constexpr CORBA::ULong kLocationKind = 3;
// The first query and the iterator's later batches ask for the same number of files.
constexpr CORBA::ULong kBatchSize = 64;

void Error(int line, const std::wstring& text) { iAELM_Log('E', kFile, line, text); }

// One call of the registered-file server or the jacket directory, with the
// parser's handling of its failures: a line naming the call, then
// COMN_Exception `code` (a COMN_Exception of the call is logged and passed
// on). User exceptions are caught for the registered-file server only.
template <typename Call>
auto CallServer(const std::wstring& operation, int32_t code, bool catchUserExceptions, const std::wstring& comnPrefix,
                Call call) -> decltype(call())
{
    // `first` becomes the text of the exception thrown at the end; `detail` goes to the log only.
    std::wstring first;
    std::wstring detail;
    try {
        return call();
    } catch (const CORB::idlFailure& failure) {
        first = L"CORB(idlFailure) on " + operation;
        detail = iAELM_FailureText(failure);
    } catch (const CORBA::SystemException& failure) {
        first = L"CORBA system exception on " + operation;
        detail = CORB_ExceptionText(failure);
    } catch (const CORBA::UserException& failure) {
        // Without the flag a user exception leaves here unlogged and with its own type, so the
        // caller must be ready for it.
        if (!catchUserExceptions) throw;
        first = L"CORBA user exception on " + operation;
        detail = CORB_ExceptionText(failure);
    } catch (const COMN_Exception& failure) {
        // The exception keeps its own code: a failed bind, say, reaches the caller as that and not
        // as `code`.
        Error(__LINE__, comnPrefix + failure.GetText());
        throw;
    }
    Error(__LINE__, first + L"\n" + detail);
    throw COMN_Exception(code, first.c_str(), kFile, __LINE__);
}

template <typename Call>
auto CallRegisteredFiles(const std::wstring& operation, Call call) -> decltype(call())
{
    return CallServer(operation, ARCH_MSG_REGISTERED_FILE_SERVER_CORBA, true,
                      L"COMN_Exception exception on " + operation + L" - ", call);
}

// A sequence the server did not hand over.
bool IsMissing(RFIL::idlRegisteredFileInfoSeq_var& batch) { return batch.operator->() == nullptr; }

bool EndsInBlankOrDot(const std::wstring& path)
{
    // Win32 drops blanks and dots at the end of a name, so opening such a path in the ordinary way
    // would reach a different name or none.
    return !path.empty() && (path.back() == L' ' || path.back() == L'.');
}

bool HasFolderEndingInBlankOrDot(const std::wstring& path)
{
    // Looks only at components followed by a backslash: "\\srv\job\old.\a.pdf" is caught by ".\",
    // while "\\srv\job\a." is left to EndsInBlankOrDot.
    return path.find(L" \\") != std::wstring::npos || path.find(L".\\") != std::wstring::npos;
}

COMN_Guid GuidOf(const CORB_ObjectId& id)
{
    unsigned char bytes[16];
    id.GetBytes(bytes);
    return COMN_Guid(bytes, sizeof bytes);
}

// The catalogue codes a file's archive state 1 archived, 2 changed since.
int32_t ArchiveStatusOf(STAT::idlArchState state)
{
    if (state == STAT::STAT_ArchStateThisRevisionMostRecentlyArchived) return 2;
    if (state == STAT::STAT_ArchStateThisRevisionNotMostRecentlyArchived) return 1;
    // A state other than these two, unknown ones included, counts as 0.
    return 0;
}

iAELM_OwnedFolderHook& OwnedFolderHook()
{
    // A static inside the function is built at its first use, so the hook can be set from other
    // start-up code whatever the order of initialization.
    static iAELM_OwnedFolderHook hook;
    return hook;
}

// A catalogue path that names a file inside the folder: rooted, no "." or
// ".." component, strictly below the folder.
bool LiesInFolder(const std::wstring& path, const std::wstring& folder)
{
    // A relative path is refused first, since it cannot be compared with the folder's full path.
    if (!LFIL_IsUNCPath(path.c_str()) && !LFIL_HasDriveLetter(path.c_str())) {
        return false;
    }
    // A path like "\\srv\job\sub\..\..\other\a.pdf" begins with the text of "\\srv\job" yet leads
    // out of it, so dot components are refused before the paths are compared.
    for (const std::wstring& part : LFIL_PathName(path).GetComponents()) {
        if (part == L"." || part == L"..") {
            return false;
        }
    }
    return LFIL_IsPathUnder(path.c_str(), folder.c_str());
}

// The last component of a path.
std::wstring_view LastName(const std::wstring& path)
{
    // Either slash separates: "\\srv\job\a.pdf" gives "a.pdf", and a path that ends in a separator
    // gives an empty name. The view points into `path`, so that string must outlive it.
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring_view(path) : std::wstring_view(path).substr(separator + 1);
}

// The folders a walk of a job's folder passes over whole: a folder this
// system made for a while (a deletion's set-aside folder, which holds a
// file under its own name), noted for the parser to name, and the ".rsrc"
// folders a walk of a Helios share meets: each holds the resource files of
// the files beside it, whose backup streams carry those forks, so none of
// its entries is a file of the job (nor is the folder walked). On other
// shares a ".rsrc" folder is a folder of the job as any other. The share's
// kind is asked at the first such folder, or ".rsrc" that is no folder
// (never by a walk that meets none); a share whose kind cannot be told
// keeps its ".rsrc" folders, as the other shares do.
class PassedOverFolders {
public:
    // A temporary folder passed over: its path as the walk found it.
    struct Temporary {
        std::wstring path;
        FLSY_TemporaryForm form;
    };

    // The path is kept by reference, so the caller's string must live as long as this object.
    explicit PassedOverFolders(const std::wstring& walked) : m_walked(walked) {}

    // Static, because the search takes a plain function and a context pointer; the context is the
    // PassedOverFolders object. True leaves the folder out with all it holds.
    static bool PassOver(const RWWString& path, void* context)
    {
        auto* self = static_cast<PassedOverFolders*>(context);
        const std::wstring_view name = LastName(path.std());
        // The name of a temporary folder is tested first: it needs no question to the share, and
        // it has to be noted so that it can be reported after the walk.
        if (const FLSY_TemporaryForm form = FLSY_TemporaryFormOf(name, true); form != FLSY_TemporaryForm::kNone) {
            self->m_temporaries.push_back({path.std(), form});
            return true;
        }
        return IsResourceFolder(name) && self->OnHeliosShare();
    }

    // The comparison respects case, so a folder whose name differs from the constant in case is
    // walked like any other.
    static bool IsResourceFolder(std::wstring_view name) { return name == LFIL_HeliosResourceFolder; }

    bool OnHeliosShare()
    {
        // The answer is kept for the whole walk, so the share is asked about once however many
        // resource folders turn up.
        if (m_asked) return m_helios;
        // Set before the question, so that a question which throws is not repeated; the answer
        // then stays false.
        m_asked = true;
        std::wstring unknown;
        m_helios = iAELM_IsOnHeliosShare(m_walked, &unknown);
        // `unknown` carries the reason when the kind of share could not be told. As the answer is
        // kept, this warning appears at most once for a walk.
        if (!unknown.empty()) {
            iAELM_Log('W', kFile, __LINE__,
                      L"The way the share of '" + m_walked + L"' keeps Macintosh forks cannot be told; its \"" +
                          LFIL_HeliosResourceFolder + L"\" folders are walked as folders of the job -- " + unknown);
        }
        return m_helios;
    }

    const std::vector<Temporary>& Temporaries() const { return m_temporaries; }

private:
    // Refers to the string given to the constructor.
    const std::wstring& m_walked;
    bool m_asked = false;
    bool m_helios = false;
    std::vector<Temporary> m_temporaries;
};

}  // namespace

// Replaces the hook set before. An empty one switches it off, as ProcessOwnedFolder tests the hook
// before calling it.
void iAELM_SetOwnedFolderHook(iAELM_OwnedFolderHook hook) { OwnedFolderHook() = std::move(hook); }

// ---- construction and settings -----------------------------------------------

int32_t AELM_JobTicketParser::GetMaxFileErrorsWarningsSetting()
{
    // Read once and kept for the life of the process, so a changed setting counts from the next
    // start.
    static const int32_t value = static_cast<int32_t>(
        CNFG_RegNamedValue<DWORD>(L"Archiver", L"MaxFileErrorsWarnings", 10,
                                  L"The maxium number of file warnings or file errors that will be logged to an "
                                  L"archive tasks history, default = 10",
                                  true)
            .Value());
    return value;
}

// Errors and warnings get separate budgets of the same size: with the default of 10, a flood of
// warnings cannot use up the room for the ten error messages.
AELM_JobTicketParser::AELM_JobTicketParser(XTRM_JobTicket* ticket, const AELM_BlackList::Ptr& blackList)
    : m_ticket(ticket), m_errorBudget(GetMaxFileErrorsWarningsSetting()),
      m_warningBudget(GetMaxFileErrorsWarningsSetting()), m_blackList(blackList)
{
}

AELM_JobTicketParser::~AELM_JobTicketParser() = default;

AELM_JobTicketParser::OwnedChains::~OwnedChains()
{
    // AddUnregisteredFile links folder and file in both directions. Letting go of the folders'
    // side here undoes those links when the chains are destroyed.
    for (const FilePtr& folder : folders)
        folder->ReleaseOwnedFiles();
}

// ---- the ticket -----------------------------------------------------------------

bool AELM_JobTicketParser::Validate()
{
    // The first fault ends the check, and the order matters: the contents are read only once their
    // number is known to be 1, and the jacket id only once there is an archiver to hold it.
    if (!m_ticket->HasMaxArchivalErrors()) {
        Error(__LINE__, L"Job ticket must specify a maximum number of file errors");
        return false;
    }
    // Values below 3 pass. With 1 the first file error ends the parse, with 2 the first file
    // warning does so too, and with 0 neither does.
    if (m_ticket->GetMaxArchivalErrors() >= 3) {
        Error(__LINE__, L"Job ticket specifies an invalid maximum file errors flag");
        return false;
    }
    if (m_ticket->GetNumContents() != 1) {
        Error(__LINE__, L"Job ticket must specify 1 content, has: " + std::to_wstring(m_ticket->GetNumContents()));
        return false;
    }
    if (!m_ticket->GetContents().HasArchiver()) {
        Error(__LINE__, L"Job ticket must specify a valid archiver extension");
        return false;
    }
    if (GetJacketId().IsNull()) {
        Error(__LINE__, L"Job ticket must specify a valid jacket ID");
        return false;
    }
    return true;
}

COMN_Guid AELM_JobTicketParser::GetJacketId() const
{
    // A ticket without an archiver gives a default-constructed id instead of a null dereference.
    const XTRM_Archiver* archiver = m_ticket->GetContents().GetArchiver();
    return archiver != nullptr ? archiver->GetArchiveId() : COMN_Guid();
}

int32_t AELM_JobTicketParser::GetJacketType() const
{
    const XTRM_Archiver* archiver = m_ticket->GetContents().GetArchiver();
    return archiver != nullptr ? archiver->GetArchiveValue() : 0;
}

size_t AELM_JobTicketParser::GetNumArchiveMediaPoolNames() const { return m_ticket->GetNumArchiveMediaPoolNames(); }

RWWString AELM_JobTicketParser::GetArchiveMediaPoolName(size_t index) const
{
    return m_ticket->GetArchiveMediaPoolName(index);
}

void AELM_JobTicketParser::GetArchiveMediaPoolNames(std::vector<RWWString>& names) const
{
    // The names are appended; what the vector held before stays in it.
    for (size_t i = 0; i < GetNumArchiveMediaPoolNames(); ++i) {
        names.push_back(GetArchiveMediaPoolName(i));
    }
}

bool AELM_JobTicketParser::IsMaxFileErrorsLimited() const
{
    // A ticket without the flag counts as 0, which is no limit. Both 1 and 2 make file errors
    // fatal.
    const int32_t value = m_ticket->HasMaxArchivalErrors() ? m_ticket->GetMaxArchivalErrors() : 0;
    return value == 1 || value == 2;
}

bool AELM_JobTicketParser::IsMaxFileErrorsValue2() const
{
    // The stricter setting, under which warnings are fatal as well as errors.
    return m_ticket->HasMaxArchivalErrors() && m_ticket->GetMaxArchivalErrors() == 2;
}

// ---- parsing --------------------------------------------------------------------

void AELM_JobTicketParser::Parse()
{
    // Set before the validation, so a parse that fails on its ticket counts as started too.
    m_parseStarted = true;
    if (!Validate()) {
        Error(__LINE__, L"The assigned job ticket is incomplete");
        throw COMN_Exception(ARCH_MSG_INVALID_JOB_TICKET, L"Invalid job ticket.", kFile, __LINE__);
    }
    iAELM_DEBUG(L"Getting list of files to process...");
    // The pointer may be followed without a test because Validate has refused a ticket without an
    // archiver.
    const XTRM_Archiver& archiver = *m_ticket->GetContents().GetArchiver();
    // An empty selection stands for the whole jacket, not for no files.
    m_wholeJacket = archiver.GetNumSelectedFileIds() == 0;

    bool migrated = false;
    const CORB_ObjectId jacket(GetJacketId());
    DBPS_PathMigrateHelper migration(&jacket, migrated);
    // Runs ahead of the file queries, so that the paths read below are those the migration leaves
    // behind. `migrated` is only written to the debug log.
    migration.Execute();
    iAELM_DEBUG(L"Path migration for job " << GetJacketId().ToUuidWString() << L" returned "
                                           << (migrated ? L"true" : L"false"));

    // The walks end with the parse, however it ends.
    if (WalksSizesAhead()) m_sizeWalks = std::make_shared<iAELM_SizeWalks>();
    // The guard is set whether or not walks were begun: resetting an empty pointer does nothing.
    // AddFileAt and TakeInBatch test m_sizeWalks for the same reason.
    const COMN_ScopeGuard endWalks([this] { m_sizeWalks.reset(); });
    if (m_wholeJacket) {
        QueryJacketFiles();
    } else {
        QuerySelectedFiles(archiver);
    }
    iAELM_DEBUG(L"...Found " << GetFileCount() << L" files to process, verifying file list...");
    // The count is logged before and after this step because the verification may change the list.
    CollectFiles();
    iAELM_DEBUG(L"Returned " << GetFileCount() << L" verified files");
    // Getting here with messages means none of them was fatal; a fatal one would have left Parse
    // as an exception.
    if (!m_messages.empty()) {
        iAELM_Log('W', kFile, __LINE__,
                  std::to_wstring(m_messages.size()) + L" file errors/warnings occurred during verification -- "
                                                       L"continuing");
    }
}

void AELM_JobTicketParser::QuerySelectedFiles(const XTRM_Archiver& archiver)
{
    iAELM_DEBUG(L"Querying selected file info...");
    const uint32_t selected = archiver.GetNumSelectedFileIds();
    CORB::idlObjectIdSeq ids;
    ids.length(selected);
    for (uint32_t i = 0; i < selected; ++i) {
        // Each id is converted to its IDL form at the same index, so the request keeps the
        // ticket's order.
        ids[i] = CORB_ObjectId(archiver.GetSelectedFileId(i)).AsIdl();
    }
    RFIL::idlRegisteredFileInfoSeq_var records;
    CallRegisteredFiles(L"GetFileInfo",
                        [&] { m_registeredFiles.GetProxy()->GetFileInfo(ids, kLocationKind, records); });
    for (CORBA::ULong i = 0; i < records->length(); ++i) {
        AddRegisteredFile(records[i]);
    }
    // Compares with the files in the store, not with the records received. With 5 ids on the
    // ticket, 5 records and two of them naming the same path, the store holds 4 and the shortfall
    // is reported.
    if (selected <= GetFileCount()) return;
    Error(__LINE__, L"Job ticket specified " + std::to_wstring(selected) +
                        L" selected files, while database could only get info for " + std::to_wstring(GetFileCount()) +
                        L" of those files. Job name = " + GetJacketName().std());
    // Queued directly, so it neither draws on the error budget nor ends the parse: the files that
    // were found are still processed.
    QueueMessage(
        Message(AELM_MSG_SELECTED_FILES_NOT_FOUND, {std::to_wstring(selected), std::to_wstring(GetFileCount())}));
}

void AELM_JobTicketParser::QueryJacketFiles()
{
    iAELM_DEBUG(L"Querying Jacket file info...");
    const CORB::idlObjectId jacket = CORB_ObjectId(GetJacketId()).AsIdl();
    RFIL::idlRegisteredFileInfoSeq_var batch;
    // The call hands back two things: the first batch through `batch`, and an iterator for the
    // rest as its result.
    RFIL::idlJacketFileInfoIterator_var iterator = CallRegisteredFiles(L"QueryJacketFileInfo", [&] {
        return m_registeredFiles.GetProxy()->QueryJacketFileInfo(jacket, kLocationKind, kBatchSize, batch.out());
    });
    // A null sequence is treated as a failure of the server. It must be caught before TakeInBatch
    // asks for its length.
    if (IsMissing(batch)) {
        Error(__LINE__, L"QueryJacketFileInfo output a NULL sequence pointer");
        throw COMN_Exception(ARCH_MSG_REGISTERED_FILE_SERVER_CORBA,
                             L"QueryJacketFileInfo output a NULL sequence pointer", kFile, __LINE__);
    }
    // No iterator means the first batch held everything.
    if (CORBA::is_nil(iterator.in())) {
        TakeInBatch(batch.in());
        return;
    }
    // Each next batch is on its way while the files of the one in hand are
    // taken in; a failed call comes out here, in its turn.
    iAELM_BatchesAhead ahead(iterator.in(), kBatchSize);
    // Takes in the batch in hand, then fetches the next, until an empty one comes. With full
    // batches a jacket of 130 files arrives as 64, 64 and 2, and the fourth batch, being empty,
    // ends the loop.
    for (;;) {
        TakeInBatch(batch.in());
        // Take runs inside CallRegisteredFiles, so a failure of a call made ahead is logged and
        // translated just like one of the first query.
        CallRegisteredFiles(L"QueryJacketFileInfo", [&] { batch = ahead.Take(); });
        if (IsMissing(batch)) {
            Error(__LINE__, L"RFIL(idlJacketFileInfoIterator) returned a NULL pointer");
            throw COMN_Exception(ARCH_MSG_REGISTERED_FILE_SERVER_CORBA,
                                 L"RFIL(idlJacketFileInfoIterator) returned a NULL pointer", kFile, __LINE__);
        }
        // Only an empty batch is the end; a short one is taken in and another is asked for.
        if (batch->length() == 0) return;
    }
}

void AELM_JobTicketParser::TakeInBatch(const RFIL::idlRegisteredFileInfoSeq& batch)
{
    // Adding a file also offers it to the size walks, if there are any; Publish after the loop
    // covers the whole batch.
    for (CORBA::ULong i = 0; i < batch.length(); ++i) {
        AddRegisteredFile(batch[i]);
    }
    // This batch's files are walked while the next one is awaited.
    if (m_sizeWalks) m_sizeWalks->Publish();
}

RWWString AELM_JobTicketParser::GetJacketName()
{
    iAELM_DEBUG(L"Extracting jacket name...");
    const CORB::idlObjectId jacket = CORB_ObjectId(GetJacketId()).AsIdl();
    // The prefix is built before the call because it heads the log line of a COMN_Exception that
    // the call may raise.
    const std::wstring prefix =
        L"Failed to obtain Jacket Name from Jacket Directory Server: '" + GetJacketId().ToAscii85WString() + L"' - ";
    JCKD::idlJacketName_var name = CallServer(L"GetJacketName", ARCH_MSG_JACKET_SERVER_CORBA, false, prefix,
                                              [&] { return m_jacketDirectory.GetProxy()->GetJacketName(jacket); });
    // The name comes as counted UTF-16 units, so the length is passed along and no closing zero is
    // relied on.
    const RWWString text = CORB_FromUtf16Units(CORB_GetUnits(name.in(), name->length()));
    iAELM_DEBUG(L"Extracted Jacket Name: '" << text.std() << L"'");
    return text;
}

RWWString AELM_JobTicketParser::QueryJacketRootFolder()
{
    // The server is asked at the first need only. A call that fails leaves the member null, so the
    // next caller asks again.
    if (!m_jacketRootFolder.isNull()) return m_jacketRootFolder;
    iAELM_DEBUG(L"Extracting Jacket Root Directory from Jacket Directory Server.");
    const CORB::idlObjectId jacket = CORB_ObjectId(GetJacketId()).AsIdl();
    PFIL::idlFileLocation_var location =
        CallServer(L"GetJacketRootFolderEx", ARCH_MSG_JACKET_SERVER_CORBA, false,
                   L"Unexpected exception on GetJacketRootFolderEx - ",
                   [&] { return m_jacketDirectory.GetProxy()->GetJacketRootFolderEx(jacket, kLocationKind, false); });
    // Stores the answer in the member, which GetJacketRootFolder reads as well.
    PFIL_GetUNCPath(location.in(), m_jacketRootFolder);
    iAELM_DEBUG(L"Extracted Jacket Root Directory from Jacket Directory Server. Directory Name -> "
                << m_jacketRootFolder.std());
    return m_jacketRootFolder;
}

void AELM_JobTicketParser::SetJobOffline()
{
    iAELM_DEBUG(L"Setting a job to a offline state...");
    const CORB::idlObjectId jacket = CORB_ObjectId(GetJacketId()).AsIdl();
    const std::wstring prefix = L"Failed to set Job : " + GetJacketId().ToUuidWString() + L" to an offline state - ";
    // User exceptions are caught here too, unlike in the calls that read the jacket's name and
    // root folder, so a refusal by the server also arrives as ARCH_MSG_JACKET_SERVER_CORBA.
    CallServer(L"SetJacketOnlineState", ARCH_MSG_JACKET_SERVER_CORBA, true, prefix, [&] {
        CORB::idlAccessToken token = {};
        CORB::idlUlong number = 0;
        m_jacketDirectory.GetProxy()->SetJacketOnlineState(token, jacket, JCKD::JCKD_JobOnlineStateFullyPurged, true,
                                                           100, number);
    });
}

void AELM_JobTicketParser::SetJobCompleted()
{
    iAELM_DEBUG(L"Setting a job to a completed state...");
    const CORB::idlObjectId jacket = CORB_ObjectId(GetJacketId()).AsIdl();
    const std::wstring prefix = L"Failed to set Job : " + GetJacketId().ToUuidWString() + L" to a Completed state - ";
    // Failures are handled as in SetJobOffline: CORBA exceptions become
    // ARCH_MSG_JACKET_SERVER_CORBA and a COMN_Exception passes through with its own code.
    CallServer(L"SetJacketStatus", ARCH_MSG_JACKET_SERVER_CORBA, true, prefix, [&] {
        CORB::idlAccessToken token = {};
        CORB::idlUlong number = 0;
        m_jacketDirectory.GetProxy()->SetJacketStatus(token, jacket, JCKD::JCKD_JobStatusCompleted, true, 100, number);
    });
}

RWWString AELM_JobTicketParser::GetJacketRootFolder(bool useEquivalentPath) const
{
    // Asks no server: until QueryJacketRootFolder has succeeded, the result is a null string.
    // Without an equivalent path the folder is returned as it was received.
    RWWString equivalent;
    if (useEquivalentPath && FLSY_GetEquivalentPath(m_jacketRootFolder, equivalent)) return equivalent;
    return m_jacketRootFolder;
}

// ---- task messages ----------------------------------------------------------------

XGEN_TaskMessageData AELM_JobTicketParser::Message(int32_t code, const std::vector<std::wstring>& parameters)
{
    XGEN_TaskMessageData message;
    message.SetCode(code);
    // Parameters are added in the order given, which has to match what the message code expects.
    for (const std::wstring& parameter : parameters) {
        message.AddParameter(parameter);
    }
    return message;
}

void AELM_JobTicketParser::ReportLimited(const XGEN_TaskMessageData& message, bool fatal, int32_t& budget,
                                         int32_t exhaustedCode, const wchar_t* exceededText)
{
    // The message is queued before the throw, so a caller that catches the exception can still
    // fetch it with NextMessage.
    if (fatal) {
        QueueMessage(message);
        const std::wstring text = std::to_wstring(m_messages.size()) + exceededText;
        Error(__LINE__, text);
        throw COMN_Exception(ARCH_MSG_FILE_ERROR_LIMIT, text.c_str(), kFile, __LINE__);
    }
    // Past the budget the message is dropped silently; callers have written their log line
    // already.
    if (budget <= 0) return;
    QueueMessage(message);
    // With a budget of 2 the first message leaves 1, the second leaves 0 and is followed by the
    // message that the limit is reached, and the third is dropped. A budget that starts at 0
    // queues nothing, not even that closing message.
    if (--budget == 0) QueueMessage(Message(exhaustedCode));
}

void AELM_JobTicketParser::ReportFileCheckFailure(const std::wstring& path, const COMN_Exception& failure,
                                                  AELM_ArchiveFileInstance* failedFile)
{
    const auto* system = dynamic_cast<const COMN_Win32Exception*>(&failure);
    const auto code = static_cast<uint32_t>(failure.GetCode());
    // This is the exception ReportLimited raised to end the parse, so it must not be reported as
    // one more bad file. Win32 failures are kept out of the test because their codes come from
    // another range of meanings and could match by chance.
    if (system == nullptr && code == ARCH_MSG_FILE_ERROR_LIMIT) {
        // A bare throw passes on the exception being handled, so this method may be called only
        // from within a catch block; elsewhere it would terminate the process.
        throw;
    }
    Error(__LINE__, (system ? L"COMN_Win32Exception while verifying '" : L"COMN_Exception exception thrown while verifying '") +
                        path + (system ? L"' -- " : L"' - ") + failure.GetText());
    // The file is marked before the report, because ReportFileError may throw and the mark would
    // then be lost.
    if (failedFile != nullptr) {
        failedFile->setFailed(ARCH_ErrorCode(code, ARCH_KindLogic));
    }
    if (system != nullptr) {
        // A system failure has a text of its own, which goes into the message as the second
        // parameter; for other failures the message carries the path alone.
        ReportFileError(Message(AELM_MSG_FILE_CHECK_SYSTEM_ERROR, {path, FLSY_FailureText(*system)}));
        return;
    }
    ReportFileError(Message(AELM_MSG_FILE_CHECK_ERROR, {path}));
}

void AELM_JobTicketParser::ReportFileError(const XGEN_TaskMessageData& message)
{
    // Counts each error reported, also those whose message the used-up budget drops.
    ++m_fileErrors;
    ReportLimited(message, IsMaxFileErrorsLimited(), m_errorBudget, AELM_MSG_FILE_ERROR_LIMIT_REACHED,
                  L" file errors occurred during parsing -- maximum number of errors exceeded");
}

void AELM_JobTicketParser::ReportFileWarning(const XGEN_TaskMessageData& message)
{
    // Warnings have their own budget and are fatal only at flag value 2; at 1 they are queued like
    // at 0.
    ReportLimited(message, IsMaxFileErrorsValue2(), m_warningBudget, AELM_MSG_FILE_WARNING_LIMIT_REACHED,
                  L" file warnings occurred during parsing -- maximum number of errors exceeded");
}

bool AELM_JobTicketParser::NextMessage(XGEN_TaskMessageData& message)
{
    // Messages come out in the order they were queued. When none is left, `message` keeps its old
    // content.
    if (m_messages.empty()) return false;
    message = m_messages.front();
    m_messages.pop_front();
    return true;
}

bool AELM_JobTicketParser::ReportBadName(const std::wstring& path, const wchar_t* lastNameText)
{
    // The last name is tested before the folders, and only the first fault is reported, so one
    // path costs one message. True tells the caller to leave the file out.
    if (EndsInBlankOrDot(path)) {
        Error(__LINE__, L"Could not access file '" + path + L"' -- " + lastNameText);
        ReportFileError(Message(AELM_MSG_NAME_ENDS_IN_BLANK_OR_DOT, {path}));
        return true;
    }
    if (HasFolderEndingInBlankOrDot(path)) {
        Error(__LINE__, L"Could not access file '" + path + L"' -- a directory in the path ends in ' ' or '.'");
        ReportFileError(Message(AELM_MSG_FOLDER_NAME_ENDS_IN_BLANK_OR_DOT, {path}));
        return true;
    }
    return false;
}

void AELM_JobTicketParser::ReportTemporary(const std::wstring& path, const wchar_t* what)
{
    // Walks of nested folders can meet the same leftover more than once; insert fails for a known
    // path, and the repeat is neither logged nor counted.
    if (!m_temporariesNamed.insert(path).second) return;
    iAELM_Log('W', kFile, __LINE__,
              L"Not archiving '" + path + L"': it has the name of " + what +
                  L", a temporary file left by a task that did not finish");
    // Passes false for fatal: a leftover does not end the parse even at flag value 2, though it
    // draws on the warning budget. The last text belongs to the fatal case and is therefore empty.
    ReportLimited(Message(AELM_MSG_TEMPORARY_FILE_LEFT, {path}), false, m_warningBudget,
                  AELM_MSG_FILE_WARNING_LIMIT_REACHED, L"");
}

void AELM_JobTicketParser::ReportOddResourceFolder(HANDLE folder, const std::wstring& path)
{
    // The open folder is asked for the exact fault. With no handle the text stays empty and the
    // general wording below is used.
    std::wstring fault = folder != nullptr ? FLSY_BkReadHelios::ResourceFolderFault(folder, path) : std::wstring();
    if (fault.empty()) {
        // Gone or made a folder since it was listed: it is told as listed.
        fault = L"the folder " + path + L" that would keep the resource files is not a folder";
    }
    Error(__LINE__, L"Not archiving '" + path + L"' -- " + fault + L": the files beside it have no forks");
    // Reported as a file error, so under flag value 1 or 2 it ends the parse.
    ReportFileError(Message(AELM_MSG_FILE_CHECK_SYSTEM_ERROR, {path, fault}));
}

// ---- paths ------------------------------------------------------------------------

std::wstring AELM_JobTicketParser::VirtualServerForm(const std::wstring& path)
{
    RWWString out;
    // A path without a virtual-server form is returned as it came, so the result can be used
    // without a test.
    return FLSY_GetVirtualServerPath(RWWString(path), out) ? out.std() : path;
}

std::wstring AELM_JobTicketParser::VirtualServerForm(const std::wstring& path, bool& plain)
{
    // Most paths name no virtual server: one look at the text says so, and
    // then the path is its own virtual-server and equivalent form.
    plain = FLSY_PathNeedsNoTranslation(RWWString(path));
    return plain ? path : VirtualServerForm(path);
}

std::wstring AELM_JobTicketParser::EquivalentForm(const std::wstring& path)
{
    RWWString out;
    // Falls back to the given path in the same way as VirtualServerForm.
    return FLSY_GetEquivalentPath(RWWString(path), out) ? out.std() : path;
}

std::wstring AELM_JobTicketParser::HashKey(const std::wstring& path)
{
    bool plain = false;
    // First the server name is unified, then the case, since Windows file names ignore case:
    // "\\SRV\Job\A.pdf" and "\\srv\job\a.pdf" get the same key.
    return iAELM_LowerCase(VirtualServerForm(path, plain));
}

bool AELM_JobTicketParser::HasKey(const AELM_ArchiveFileInstance& file, const std::wstring& key)
{
    const RWWString path(file.GetPath());
    // A path that needs translation takes the long way through HashKey; the others are compared
    // without building a second string.
    if (!FLSY_PathNeedsNoTranslation(path)) return HashKey(path.std()) == key;
    // The path is its own virtual-server form: its lower case, compared in
    // place.
    const std::wstring& text = path.std();
    // Folding goes character by character and keeps the length, so different lengths settle the
    // matter at once.
    if (text.size() != key.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // iAELM_FoldCase has to agree with iAELM_LowerCase, which made the key; otherwise a stored
        // file would not be recognized here.
        if (iAELM_FoldCase(text[i]) != key[i]) return false;
    }
    return true;
}

bool AELM_JobTicketParser::IsInNameHash(const std::wstring& path) const { return m_store.Contains(HashKey(path)); }

bool AELM_JobTicketParser::IsInNameHash(const std::wstring& translated, bool plain) const
{
    // `plain` must be true only for a path that needs no translation; then lower-casing alone
    // gives the key.
    return plain ? m_store.Contains(iAELM_LowerCase(translated)) : IsInNameHash(translated);
}

// ---- adding files -----------------------------------------------------------------

namespace {

// Whether a share root is "\\server\share": a server and a share, neither
// empty nor holding a backslash (or a zero).
bool IsServerAndShare(const std::wstring& root)
{
    // The shortest root that can pass is "\\a\b", five characters.
    if (root.size() < 5 || root[0] != L'\\' || root[1] != L'\\') return false;
    // The search starts behind the two leading backslashes. For "\\srv\jobs" it finds index 5: the
    // server name is not empty, a share name follows, and no further backslash does. "\\srv\"
    // fails, as nothing follows index 5.
    const size_t serverEnd = root.find(L'\\', 2);
    return serverEnd != std::wstring::npos && serverEnd > 2 && serverEnd + 1 < root.size() &&
           root.find(L'\\', serverEnd + 1) == std::wstring::npos && root.find(L'\0') == std::wstring::npos;
}

}  // namespace

const std::wstring& AELM_JobTicketParser::RootOf(const std::wstring& path)
{
    // A path that begins with "\\server\share\" has that share as its
    // root, whatever follows: the last such root answers the paths on it.
    if (!m_rootPrefix.empty() && path.compare(0, m_rootPrefix.size(), m_rootPrefix) == 0) return m_root;
    // The result refers to this member, so it holds only until the next call that works out
    // another root.
    m_root = LFIL_GetPathRoot(path.c_str()).std();
    // Cleared first, so a root that is no server and share, such as a drive's, leaves no prefix
    // behind and the next path is worked out afresh.
    m_rootPrefix.clear();
    if (IsServerAndShare(m_root) && path.size() > m_root.size() && path[m_root.size()] == L'\\' &&
        path.compare(0, m_root.size(), m_root) == 0) {
        // The closing backslash keeps "\\srv\jobs2\a.pdf" from being taken for a file on
        // "\\srv\jobs".
        m_rootPrefix = m_root + L'\\';
    }
    return m_root;
}

void AELM_JobTicketParser::AddFile(const FilePtr& file, bool owned, bool plainPath)
{
    AddFileAt(file, file->GetPath(), owned, plainPath);
}

void AELM_JobTicketParser::AddFileAt(const FilePtr& file, const std::wstring& path, bool owned, bool plainPath)
{
    // One translation (none for a plain path) gives the key and the share root.
    const std::wstring translated = plainPath ? std::wstring() : VirtualServerForm(path);
    // Refers to whichever string is in use and copies neither. The key and the share root are both
    // taken from this one form.
    const std::wstring& form = plainPath ? path : translated;
    // The store refuses a key it already holds and the first file stays. The warning is for
    // registered files; for an owned file a repeat is passed over quietly.
    if (!m_store.Add(file, iAELM_LowerCase(form), RootOf(form))) {
        if (!owned) {
            iAELM_Log('W', kFile, __LINE__,
                      L"File ' " + path +
                          L"' is already included in the list of files to be processed, duplicate "
                          L"will be ignored");
        }
        return;
    }
    // A new file may break the order the store was sorted in, so the next SortStore must sort
    // again.
    m_sortOrder = kUnsorted;
    // Only files the store accepted get here; a duplicate has returned above and is not walked
    // twice.
    if (m_sizeWalks) m_sizeWalks->Add(file.Get());
}

void AELM_JobTicketParser::AddRegisteredFile(const RFIL::idlRegisteredFileInfo& record)
{
    RWWString unc;
    PFIL_GetUNCPath(record.fileInfo.location, unc);
    // Most paths name no virtual server: then the path is its own
    // virtual-server and equivalent form.
    const bool plain = FLSY_PathNeedsNoTranslation(unc);
    // The move empties `unc`, so from here on the plain case uses archivedPath.
    const std::wstring archivedPath = plain ? std::move(unc.std()) : VirtualServerForm(unc.std());
    // Left empty for a plain path, as archivedPath then serves for both forms in the constructor
    // call below.
    const std::wstring accessPath = plain ? std::wstring() : EquivalentForm(archivedPath);
    // Stays unknown unless the record says plainly that the file is online or not online.
    int32_t online = AELM_ArchiveFileInstance::kUnknown;
    if (record.fileState == STAT::STAT_FileStateOnline) online = AELM_ArchiveFileInstance::kOnline;
    if (record.fileState == STAT::STAT_FileStateNotOnline) online = AELM_ArchiveFileInstance::kOffline;
    // The record's path kind tells a file (1) from a folder; its kind word
    // is the catalogue's path id of the entry.
    FilePtr file(new AELM_ArchiveFileInstance(archivedPath, record.fileInfo.pathKind == 1, record.kind,
                                              GuidOf(CORB_ObjectId(record.fileInfo.location.id)), online,
                                              plain ? archivedPath : accessPath));
    file->SetArchiveStatus(ArchiveStatusOf(record.archivalInfo.archivalState));
    if (plain) {
        // Hands the path over directly, which spares reading it back from the file and translating
        // it again.
        AddFileAt(file, archivedPath, false, true);
        return;
    }
    AddFile(file, false, false);
}

bool AELM_JobTicketParser::AddUnregisteredFile(const FilePtr& owner, const std::wstring& path)
{
    bool plain = false;
    const std::wstring archivedPath = VirtualServerForm(path, plain);
    // Tested before the database is asked, so a file already listed costs no query.
    if (m_store.Contains(iAELM_LowerCase(archivedPath))) return false;
    PFIL_FileLocation location;
    PFIL_SetFileLocationFromUNC(RWWString(archivedPath), location);
    // The id is null for a path the database does not know; such a file is marked miscellaneous
    // below.
    const CORB_ObjectId id = DBPS_GetRegisteredFileId(DBIF_DatabaseFactory::GetDatabase(), location);
    const std::wstring accessPath = plain ? archivedPath : EquivalentForm(archivedPath);
    FilePtr file(new AELM_ArchiveFileInstance(archivedPath, true, 0, GuidOf(id), AELM_ArchiveFileInstance::kUnknown,
                                              accessPath));
    // An owned file takes its included state from its folder at this moment; a later change of the
    // folder is not carried over here.
    file->setIncluded(owner->isIncluded());
    file->SetMiscellaneous(id.IsNull());
    file->SetOwner(owner);
    // The key was just found to be absent, so AddFile will accept the file, and the folder's chain
    // and the store name the same files.
    owner->InsertOwnedFile(file);
    AddFile(file, true, plain);
    iAELM_VERBOSE(L"Added unregistered file '" << accessPath << L"' owned by directory '" << owner->GetPath()
                                               << L"' to archive list");
    return true;
}

// ---- owned folders ----------------------------------------------------------------

void AELM_JobTicketParser::CollectOwnedFolders(bool checkUnderRoot, bool includeJobRoot)
{
    const std::wstring root = EquivalentForm(QueryJacketRootFolder().std());
    m_store.ForEach([&](const FilePtr& file) {
        // Only folders can own files; the registered files themselves are passed by.
        if (!file->isFolder()) return;
        if (checkUnderRoot && !LFIL_IsPathUnder(VirtualServerForm(file->GetPath()).c_str(), root.c_str())) {
            iAELM_VERBOSE(L"Not including registered folder '" << file->GetPath() << L"' -- not in jacket root folder");
            return;
        }
        // The folder goes into two lists: m_ownedFolders is sorted and walked, while m_ownedChains
        // releases the links to the owned files at the end.
        m_ownedFolders.push_back(file);
        m_ownedChains->folders.push_back(file);
    });
    if (includeJobRoot) {
        // The job root is meant to be entered once per parser; a second request is reported as a
        // failed assertion.
        if (m_jobRoot.Get() != nullptr) DIAG_OnAssertFailure(L"m_pJobRoot.isNull()", nullptr, kFile, __LINE__);
        // The job root is put in the folder lists but not in m_store, so it is walked for files
        // without being counted as an entry itself. It has path id 0, for which
        // AddArchivedContents finds nothing.
        m_jobRoot = FilePtr(
            new AELM_ArchiveFileInstance(root, false, 0, COMN_Guid(), AELM_ArchiveFileInstance::kUnknown, root));
        m_jobRoot->setIncluded(true);
        m_ownedFolders.push_back(m_jobRoot);
        m_ownedChains->folders.push_back(m_jobRoot);
    }
    std::stable_sort(m_ownedFolders.begin(), m_ownedFolders.end(), [](const FilePtr& a, const FilePtr& b) {
        // Folders come before files, files rank as equal and keep their order, and folders follow
        // the path order of the save set.
        if (a->isFolder() != b->isFolder()) return a->isFolder();
        if (!a->isFolder()) return false;
        return AELM_SaveSet::IsPathLess(a->GetPath(), false, b->GetPath(), false);
    });
}

size_t AELM_JobTicketParser::AddArchivedContents(const FilePtr& folder)
{
    if (folder->GetPathId() == 0) {
        return 0;  // the catalogue keeps nothing under path id 0
    }
    const std::wstring folderPath = folder->GetPath();
    DBAR_QueryArchivedFilesInDirectory query(DBIF_DatabaseFactory::GetDatabase(), folder->GetPathId());
    DBAR_ArchiveFile row;
    size_t added = 0;
    while (query.GetNext(&row)) {
        const std::wstring path = row.GetUncPath().std();
        // A row that points outside its folder is reported as a file error and skipped; the
        // remaining rows are still read unless the ticket makes errors fatal.
        if (!LiesInFolder(path, folderPath)) {
            Error(__LINE__, L"Archived file '" + path + L"' does not lie in its folder '" + folderPath + L"'");
            ReportFileError(Message(AELM_MSG_FILE_CHECK_ERROR, {path}));
            continue;
        }
        // False means the path is listed already; that entry keeps its own path id and size.
        if (!AddUnregisteredFile(folder, path)) {
            continue;
        }
        // AddUnregisteredFile tells only whether it added the file, so the new entry is looked up
        // again to receive the catalogue's path id and size.
        if (FilePtr file = FindFileByPath(path); file.Get() != nullptr) {
            file->SetPathId(row.GetPathId());
            file->setFileSize(row.GetSize());
        }
        ++added;
    }
    iAELM_VERBOSE(L"Number of included files found in directory '" << folderPath << L"' is " << added);
    return added;
}

size_t AELM_JobTicketParser::ProcessOwnedFolders()
{
    size_t total = 0;
    // Goes through the folders from the last to the first. A file below two of them belongs to the
    // folder walked first, because the second walk finds it in the store; with parents sorted
    // ahead of their subfolders, that is the nearest folder.
    for (auto folder = m_ownedFolders.rbegin(); folder != m_ownedFolders.rend(); ++folder) {
        total += ProcessOwnedFolder(*folder);
    }
    iAELM_VERBOSE(L"Included a total of " << total << L" unregistered files.");
    return total;
}

size_t AELM_JobTicketParser::ProcessOwnedFolder(const FilePtr& folder)
{
    const std::wstring folderPath = folder->GetPath();
    // A folder that is not there adds nothing and is no error here; one that vanishes after this
    // test is treated as a failure below.
    if (!LFIL_Exists(folderPath.c_str())) return 0;
    if (OwnedFolderHook()) OwnedFolderHook()(folderPath);
    const AELM_FileExclusionFilter filter(QueryJacketRootFolder().std());

    LFIL_FindFileRecursive search;
    // The files stored already are left out below without a look at each.
    search.SetPassOver(
        [](const RWWString& path, void* parser) {
            // The search passes the parser back as a bare pointer. Paths come as found on disk, so
            // they are translated to the store's form before the lookup.
            const auto* self = static_cast<const AELM_JobTicketParser*>(parser);
            if (FLSY_PathNeedsNoTranslation(path)) return self->IsInNameHash(path.std(), true);
            return self->IsInNameHash(VirtualServerForm(path.std()), false);
        },
        this);
    PassedOverFolders passedOver(folderPath);
    search.SetPassOverFolders(&PassedOverFolders::PassOver, &passedOver);
    WIN32_FIND_DATAW entry;
    RWWString found;
    int error = 0;
    // Stripping the end first avoids a doubled backslash when the folder's path already ends in
    // one.
    const std::wstring pattern = LFIL_StripTrailingBackslashes(folderPath.c_str()).std() + L"\\*";
    bool more = false;
    try {
        more = search.FindFirst(pattern.c_str(), &entry, LFIL_FindFileRecursive::IsFile(), &found, &error);
    } catch (const COMN_Win32Exception& failure) {
        // Only "file not found" is turned into the code for a missing registered folder; other
        // system failures pass on as they are.
        if (failure.GetCode() != ERROR_FILE_NOT_FOUND) throw;
        throw COMN_Exception(ARCH_MSG_REGISTERED_FOLDER_NOT_FOUND, folderPath.c_str(), kFile, __LINE__);
    }
    // A path that is too long is a file error: this folder is given up, while the parse goes on
    // unless errors are fatal.
    if (!more && error == ERROR_FILENAME_EXCED_RANGE) {
        Error(__LINE__, L"Pathname(s) exceeds the limit of MAX_PATH: " + folderPath + L" path = " + found.std());
        ReportFileError(Message(AELM_MSG_PATH_TOO_LONG, {found.std()}));
        return 0;
    }
    if (!more && error != 0) {
        // The folder or its server went away since it was found: nothing of
        // it was added, and archiving the job without it would lose files.
        Error(__LINE__,
              L"Unexpected error " + std::to_wstring(error) + L" finding first file in the folder: " + folderPath);
        throw COMN_Exception(ARCH_MSG_REGISTERED_FOLDER_NOT_FOUND, folderPath.c_str(), kFile, __LINE__);
    }
    // No entry and no error: there is simply nothing to add.
    if (!more) {
        iAELM_DEBUG(L"No owned files to process in folder '" << folderPath << L"'");
        return 0;
    }
    size_t count = 0;
    for (; more; more = search.FindNext(&entry, &found, &error)) {
        bool plain = false;
        const std::wstring path = VirtualServerForm(found.std(), plain);
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
        const std::wstring_view name = LastName(path);
        // Leftover temporary files are sorted out before the other tests, so that each is named in
        // a warning instead of being archived or quietly skipped.
        if (const FLSY_TemporaryForm form = FLSY_TemporaryFormOf(name, false); form != FLSY_TemporaryForm::kNone) {
            ReportTemporary(path, FLSY_TemporaryFormText(form));
            continue;
        }
        if (IsInNameHash(path, plain) || IsInHotFolder(path)) continue;
        // Folders were skipped above, so this is a file bearing the resource folder's name. The
        // name is tested first, so the share is asked about only when one turns up.
        if (PassedOverFolders::IsResourceFolder(name) && passedOver.OnHeliosShare()) {
            ReportOddResourceFolder(search.HeldFolder(), path);
            continue;
        }
        if (filter.IsExcluded(path, entry.dwFileAttributes)) {
            iAELM_DEBUG(L"File exclusion filter excluded owned file " << path);
            continue;
        }
        // Comes after the exclusion filter, so a badly named file that would be left out anyway
        // raises no error.
        if (ReportBadName(path, L"filename ends in ' ' or '.'")) continue;
        if (AddUnregisteredFile(folder, path)) ++count;
    }
    // The walk broke off at a path that is too long. The files added before it stay in the list.
    if (error == ERROR_FILENAME_EXCED_RANGE) {
        Error(__LINE__, L"Pathname(s) exceeds the limit of MAX_PATH: " + found.std());
        ReportFileError(Message(AELM_MSG_PATH_TOO_LONG, {found.std()}));
    }
    // The search noted these folders as it found them on disk; they are translated here so that
    // ReportTemporary recognizes a path it has already named.
    for (const PassedOverFolders::Temporary& temporary : passedOver.Temporaries()) {
        ReportTemporary(VirtualServerForm(temporary.path), FLSY_TemporaryFormText(temporary.form));
    }
    iAELM_VERBOSE(L"Number of owned files found in directory '" << folderPath << L"' is " << count);
    return count;
}

// ---- hot folders ------------------------------------------------------------------

void AELM_JobTicketParser::LoadHotFolders()
{
    const CORB::idlObjectId jacket = CORB_ObjectId(GetJacketId()).AsIdl();
    // Each handler only fills in the text, so the warning and the fallback to the default folder
    // are written once, below the try block.
    std::wstring failure;
    try {
        PFIL::idlFileLocationSeq_var locations = m_spoolServer.GetProxy()->GetAllHotfolderLocations(jacket);
        for (CORBA::ULong i = 0; i < locations->length(); ++i) {
            RWWString unc;
            PFIL_GetUNCPath(locations[i], unc);
            // Kept in virtual-server form, the form in which the walk's paths are compared with
            // them.
            m_hotFolders.push_back(RWWString(VirtualServerForm(unc.std())));
        }
        return;
    } catch (const CORB::idlFailure& error) {
        failure = L"CORB(idlFailure) on GetAllHotfolderLocations: " + iAELM_FailureText(error);
    } catch (const CORBA::SystemException& error) {
        failure = L"CORBA system exception on GetAllHotfolderLocations: " + CORB_ExceptionText(error);
    } catch (const CORBA::UserException& error) {
        failure = L"CORBA user exception on GetAllHotfolderLocations: " + CORB_ExceptionText(error);
    } catch (const COMN_Exception& error) {
        failure = std::wstring(L"COMN_Exception while reading hot folder shares: ") + error.GetText();
    }
    iAELM_Log('W', kFile, __LINE__, failure);
    // Reached only after a failure. The default folder is "hotfolder" directly below the jacket
    // root; locations read before the failure stay in the list beside it.
    const RWWString folder =
        LFIL_StripTrailingBackslashes(QueryJacketRootFolder().data()) + RWWString(L"\\") + RWWString(L"hotfolder");
    iAELM_Log('I', kFile, __LINE__,
              L"No hot folder shares available for job, will not archive unregistered files within default hot "
              L"folder location '" +
                  folder.std() + L"'");
    m_hotFolders.push_back(folder);
}

bool AELM_JobTicketParser::IsInHotFolder(const std::wstring& path)
{
    // Loaded at the first need, so a parse that never asks this question does not call the spool
    // server. A failed load leaves the default folder in the list and is not repeated.
    if (m_hotFolders.empty()) LoadHotFolders();
    for (const RWWString& folder : m_hotFolders) {
        if (LFIL_IsPathUnder(path.c_str(), folder.data())) return true;
    }
    return false;
}

// ---- the store ---------------------------------------------------------------------

void AELM_JobTicketParser::ResetFileIterator() { m_store.StartWalk(); }

bool AELM_JobTicketParser::NextFile(FilePtr& file) { return m_store.Next(file); }

void AELM_JobTicketParser::RemoveCurrentFile()
{
    // Needs a current file from NextFile; without one nothing is removed and the assertion handler
    // is told.
    if (!m_store.RemoveCurrent()) DIAG_OnAssertFailure(L"a current file", nullptr, kFile, __LINE__);
}

size_t AELM_JobTicketParser::GetFileCount() const { return m_store.Count(); }

uint64_t AELM_JobTicketParser::SumFileSizes() const
{
    uint64_t total = 0;
    // Adds up the sizes the entries hold; compare SumFileSizesAndCount, which asks each entry for
    // its archive size.
    m_store.ForEach([&total](const FilePtr& file) { total += file->fileSize(); });
    return total;
}

uint64_t AELM_JobTicketParser::SumFileSizesAndCount()
{
    uint64_t total = 0;
    m_store.ForEach([&total](const FilePtr& file) {
        try {
            // Working out this size can fail with a system error. The file is then left out of the
            // total with a warning and the sum goes on; other exceptions end it.
            total += file->GetArchiveSize();
        } catch (const COMN_Win32Exception& failure) {
            iAELM_Log('W', kFile, __LINE__,
                      L"Size of '" + file->GetPath() + L"' left out of the total -- " + failure.GetText());
        }
    });
    return total;
}

uint64_t AELM_JobTicketParser::GetFolderBytes(const std::wstring& shareRoot) { return m_store.BytesIn(shareRoot); }

uint64_t AELM_JobTicketParser::GetFolderLargestFileSize(const std::wstring& shareRoot)
{
    return m_store.LargestIn(shareRoot);
}

uint32_t AELM_JobTicketParser::CountFolderDirectories(const std::wstring& shareRoot) const
{
    return m_store.DirectoriesIn(shareRoot);
}

size_t AELM_JobTicketParser::GetFolderFileCount(const std::wstring& shareRoot)
{
    // Asking for the count also puts the store in size order, so a RemoveFilesOfFolder that
    // follows need not sort again.
    SortStore(kBySize);
    return m_store.CountIn(shareRoot);
}

AELM_JobTicketParser::FilePtr AELM_JobTicketParser::FindFileByPath(const std::wstring& path) const
{
    // Accepts any spelling of the path, since the key is built as it was when the file was added.
    // Callers test the result for null.
    return m_store.Find(HashKey(path));
}

bool AELM_JobTicketParser::FirstRoot(std::wstring& root)
{
    const std::wstring* first = m_store.FirstRoot();
    if (first == nullptr) return false;
    // The walk remembers the root by its text and not by a position in the store, so it can go on
    // from there by looking for the next one. FirstRoot must come before NextRoot.
    m_rootWalk = root = *first;
    return true;
}

bool AELM_JobTicketParser::NextRoot(std::wstring& root)
{
    const std::wstring* next = m_store.RootAfter(m_rootWalk);
    // At the end `root` and the remembered root stay as they were.
    if (next == nullptr) return false;
    m_rootWalk = root = *next;
    return true;
}

void AELM_JobTicketParser::SortStore(int32_t order)
{
    // Nothing is done while the store still has the wanted order; AddFileAt resets the mark
    // whenever a file comes in.
    if (m_sortOrder == order) return;
    if (order == kBySize) {
        m_store.SortBySize();
    } else if (order == kFoldersFirstByPath) {
        m_store.SortFoldersFirstByPath();
    }
    m_sortOrder = order;
}

bool AELM_JobTicketParser::RemoveFile(FilePtr& file, int32_t sortOrder)
{
    if (m_store.Count() == 0) return false;
    // Only the folders-first order is set up here; for any other value the file is taken from
    // whatever order the store is in.
    if (sortOrder == kFoldersFirstByPath) SortStore(kFoldersFirstByPath);
    // The file is handed over and leaves the store, so repeated calls empty it.
    return m_store.TakeFirst(file);
}

bool AELM_JobTicketParser::RemoveFilesOfFolder(const std::wstring& shareRoot, uint64_t limit, FilePtr& file)
{
    if (m_store.Count() == 0) return false;
    // The choice below depends on the files being in size order.
    SortStore(kBySize);
    // Picks the last file of the share whose size does not exceed `limit`. With rising sizes 10,
    // 40 and 70 and a limit of 50 that is the file of 40, the largest that still fits.
    return m_store.TakeLastNotAbove(shareRoot, limit, file);
}
