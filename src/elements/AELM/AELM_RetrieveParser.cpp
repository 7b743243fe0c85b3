#include "AELM/AELM_RetrieveParser.h"

#include <vector>

#include "AELM/AELM_FindFileInstance.h"
#include "AELM/AELM_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_MessageText.h"
#include "COMN/COMN_Win32Exception.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_ReadScope.h"
#include "LFIL/LFIL_CheckedFile.h"
#include "LFIL/LFIL_PathName.h"
#include "XTRM/XTRM_JobTicket.h"
#include "private/iAELM_HeliosShare.h"
#include "private/iAELM_Log.h"
#include "win32/Win32PathMap.h"

namespace {

constexpr const wchar_t* kFile = L"AELM_RetrieveParser";

// The file whose Helios resource file the path names ("F\.rsrc\N" is that
// of "F\N"); empty when the path names none.
std::wstring FileOfResourceFile(const std::wstring& path)
{
    const std::wstring_view folder = LFIL_HeliosResourceFolder;
    const size_t name = path.find_last_of(L"\\/");
    if (name == std::wstring::npos || name + 1 == path.size() || name <= folder.size()) {
        return std::wstring();
    }
    const size_t start = name - folder.size();
    if (path.compare(start, folder.size(), folder) != 0 || !LFIL_IsSeparator(path[start - 1])) {
        return std::wstring();
    }
    return path.substr(0, start) + path.substr(name + 1);
}

}  // namespace

AELM_RetrieveParser::AELM_RetrieveParser(XTRM_JobTicket* ticket, const AELM_BlackList::Ptr& blackList)
    : AELM_JobTicketParser(ticket, blackList)
{
}

AELM_RetrieveParser::~AELM_RetrieveParser() = default;

bool AELM_RetrieveParser::Validate()
{
    bool valid = AELM_JobTicketParser::Validate();
    if (!GetJobTicket()->HasOverwriteExistingFiles()) {
        iAELM_Log('E', kFile, __LINE__, L"Retrieve job ticket must specify an overwrite existing files option");
        valid = false;
    }
    return valid;
}

std::wstring AELM_RetrieveParser::MediumName(AELM_FindFileInstance& finder)
{
    try {
        return finder.GetMediumName();
    } catch (const COMN_Exception& failure) {
        if (static_cast<uint32_t>(failure.GetCode()) != ARCH_MSG_UNKNOWN_MEDIUM) {
            throw;
        }
        return finder.GetChosenCopy().mediumId.ToAscii85WString();
    }
}

bool AELM_RetrieveParser::KeepOnline(const FilePtr& file, AELM_FindFileInstance& finder, bool overwrite)
{
    const std::wstring path = file->GetPath();
    const AELM_CopyResult compared =
        finder.CheckFileAgainstArchive(*file, {}, AELM_FindFileInstance::kModeEveryPool, false, true);
    const bool differs = compared.code == AELM_OnlineTimeDiffers || compared.code == AELM_OnlineCrcDiffers;
    if (!overwrite) {
        if (differs) {
            iAELM_Log('W', kFile, __LINE__,
                      L"The online version of the file: '" + path +
                          L"' is different than the latest archived version.");
            ReportFileWarning(Message(AELM_MSG_ONLINE_VERSION_DIFFERS, {path}));
        } else {
            iAELM_VERBOSE(L"Not retrieving registered file: '" << path << L"' -- online version exists");
        }
        return false;
    }
    if (compared.code == AELM_CopyAccepted) {
        iAELM_VERBOSE(L"Not retrieving registered file: '" << path << L"' -- online matches latest archive");
        return false;
    }
    return true;
}

bool AELM_RetrieveParser::Keep(const FilePtr& file, AELM_FindFileInstance& finder,
                               const std::vector<std::wstring>& pools, bool overwrite)
{
    // The path is made only for a message: a file kept needs none.
    finder.Reset();
    const AELM_CopyResult found = finder.FindLatestCopy(*file, pools, AELM_FindFileInstance::kModeAnyCopy);
    if (found.code == AELM_NoUsableCopy) {
        const std::wstring path = file->GetPath();
        if (file->CheckAccessible()) {
            iAELM_VERBOSE(L"Not retrieving registered file(no archive): '" << path << L"' -- online version exists");
        } else if (found.bestState == AELM_MediumRejected || found.bestState == AELM_MediumDecommissioned) {
            const std::wstring medium = MediumName(finder);
            iAELM_Log('d', kFile, __LINE__, L"Not retrieving registered file: '" + path + L"' -- no archive available");
            ReportFileWarning(Message(found.bestState == AELM_MediumRejected ? AELM_MSG_COPY_ON_REJECTED_MEDIUM
                                                                             : AELM_MSG_COPY_ON_UNUSABLE_MEDIUM,
                                      {path, medium}));
        } else if (found.bestState == AELM_MediumRecycled) {
            iAELM_Log('d', kFile, __LINE__,
                      L"Not retrieving registered file: '" + path + L"' -- medium has been recycled");
            ReportFileWarning(Message(AELM_MSG_COPY_ON_RECYCLED_MEDIUM, {path, MediumName(finder)}));
        } else {
            iAELM_DEBUG(L"Not retrieving registered file: '" << path << L"' -- no archive available");
            ReportFileWarning(Message(AELM_MSG_NO_ARCHIVED_COPY, {path}));
        }
        return false;
    }
    try {
        return !file->CheckAccessible() || KeepOnline(file, finder, overwrite);
    } catch (const COMN_Exception& failure) {
        ReportFileCheckFailure(file->GetPath(), failure, nullptr);
    }
    return false;
}

void AELM_RetrieveParser::CollectFiles()
{
    // The copies of every file are read in one transaction, not one each: a
    // copy gone since is met by the retrieve, which tries the next one.
    const DBIF_ReadScope reads(DBIF_DatabaseFactory::GetDatabase());
    // Most files of a retrieve are missing online: each folder's names are
    // read once for all of them, not once per file.
    const PlatformMissingNameScope missingNames;
    const bool overwrite = GetJobTicket()->GetOverwriteExistingFiles();
    CollectOwnedFolders(false, false);
    for (const FilePtr& folder : GetOwnedFolders()) {
        AddArchivedContents(folder);
    }
    AELM_FindFileInstance finder(GetBlackList());
    QueryJacketRootFolder();
    std::vector<RWWString> poolNames;
    GetArchiveMediaPoolNames(poolNames);
    std::vector<std::wstring> pools;
    for (const RWWString& name : poolNames) {
        pools.push_back(name.std());
    }
    // The copies are read for a batch of files at a time, in the order
    // the walk meets them.
    std::vector<COMN_Guid> ids;
    ids.reserve(GetFileCount());
    FilePtr file;
    ResetFileIterator();
    while (NextFile(file)) {
        ids.push_back(file->GetFileId());
    }
    finder.PlanSearches(std::move(ids));
    ResetFileIterator();
    while (NextFile(file)) {
        if (!Keep(file, finder, pools, overwrite)) {
            RemoveCurrentFile();
        }
    }
    LeaveOutResourceFilesOfRetrievedFiles();
}

void AELM_RetrieveParser::LeaveOutResourceFilesOfRetrievedFiles()
{
    // Such an entry written as a file after its file would meet the fork
    // the file's writer just made (refused when overwriting is off, the
    // fork written twice when on), and written before its file would stand
    // in the file's way as a fork saved since the archive.
    ResetFileIterator();
    FilePtr file;
    while (NextFile(file)) {
        const std::wstring path = file->GetPath();
        const std::wstring owner = FileOfResourceFile(path);
        if (owner.empty() || !IsInNameHash(owner) || !iAELM_IsOnHeliosShare(path)) {
            continue;
        }
        iAELM_Log('i', kFile, __LINE__,
                  L"Not retrieving '" + path + L"' as a file of its own: it is the Helios resource file of '" + owner +
                      L"', whose retrieve brings its forks back");
        RemoveCurrentFile();
    }
}
