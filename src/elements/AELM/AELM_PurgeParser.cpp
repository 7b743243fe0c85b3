#include "AELM/AELM_PurgeParser.h"

#include "AELM/AELM_FindFileInstance.h"
#include "AELM/AELM_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_MessageText.h"
#include "COMN/COMN_Win32Exception.h"
#include "FLSY/FLSY_FrontEndPath.h"
#include "LFIL/LFIL_FileUtils.h"
#include "XTRM/XTRM_JobTicket.h"
#include "private/iAELM_Log.h"

namespace {

constexpr const wchar_t* kFile = L"AELM_PurgeParser";


// The path's equivalent (failover) form, or the path itself.
std::wstring Equivalent(const std::wstring& path)
{
    RWWString equivalent;
    return FLSY_GetEquivalentPath(RWWString(path), equivalent) ? equivalent.std() : path;
}

std::wstring VirtualServer(const std::wstring& path)
{
    RWWString translated;
    return FLSY_GetVirtualServerPath(RWWString(path), translated) ? translated.std() : path;
}

// Whether the candidate is there. The open that reads its backup-stream
// size (which the candidates message sums, from the size kept in the file's
// information) also shows that it is there, and whether it is a folder: its
// path is looked at only when that open fails, which tells a candidate that
// is not there from one that cannot be read now (that one stays a
// candidate, as the look alone kept it).
bool IsThere(AELM_ArchiveFileInstance& file)
{
    try {
        file.GetArchiveSize();
        file.MarkFoundAsRead();
        return true;
    } catch (const COMN_Exception&) {
        return file.CheckAccessible();
    }
}

}  // namespace

AELM_PurgeParser::AELM_PurgeParser(XTRM_JobTicket* ticket, const AELM_BlackList::Ptr& blackList)
    : AELM_JobTicketParser(ticket, blackList)
{
}

AELM_PurgeParser::~AELM_PurgeParser() = default;

bool AELM_PurgeParser::GetMarkJobCompleteIfPurgeSucceeds() const
{
    return GetJobTicket()->GetMarkJobCompleteIfPurgeSucceeds();
}

void AELM_PurgeParser::ExpandIncludedDirectories(const LFIL_FolderPrefix& inRoot)
{
    for (const FilePtr& folder : GetOwnedFolders()) {
        if (inRoot.IsUnder(VirtualServer(folder->GetPath()).c_str())) {
            AddArchivedContents(folder);
        }
    }
}

bool AELM_PurgeParser::Keep(const FilePtr& file, AELM_FindFileInstance& finder, const std::wstring& root,
                            const LFIL_FolderPrefix& inRoot, bool rootIsFolder)
{
    const std::wstring path = file->GetPath();
    try {
        if (!inRoot.IsUnder(VirtualServer(path).c_str())) {
            if (file->CheckAccessible()) {
                // Only to bring the catalogue's online and archive status up to date.
                finder.Reset();
                finder.CheckFileAgainstArchive(*file, {}, AELM_FindFileInstance::kModeAnyCopy, false, true);
            } else {
                file->UpdateOnlineStatus(true);
            }
            iAELM_VERBOSE(L"Not purging registered file: '" << path << L"' -- not in the jacket root folder: " << root);
            return false;
        }
        if (rootIsFolder && IsThere(*file)) {
            return true;
        }
        iAELM_VERBOSE(L"Not purging file: '" << path << L"' -- not online.");
        file->UpdateOnlineStatus(true);
    } catch (const COMN_Exception& failure) {
        ReportFileCheckFailure(path, failure, file.Get());
    }
    return false;
}

void AELM_PurgeParser::CollectFiles()
{
    const std::wstring root = QueryJacketRootFolder().std();
    const bool rootIsFolder = LFIL_IsDirectory(Equivalent(root).c_str());
    // The root made full once for the test of every candidate.
    const LFIL_FolderPrefix inRoot(root.c_str());
    CollectOwnedFolders(true, false);
    ExpandIncludedDirectories(inRoot);
    AELM_FindFileInstance finder(GetBlackList());
    ResetFileIterator();
    FilePtr file;
    while (NextFile(file)) {
        if (!Keep(file, finder, root, inRoot, rootIsFolder)) {
            RemoveCurrentFile();
        }
    }
}
