#include "FLSY/FLSY_UnfinishedRestores.h"

#include <algorithm>

#include "FLSY/FLSY_BackupFactory.h"
#include "FLSY/FLSY_TemporaryNames.h"
#include "LCMN/LCMN_AutoHandles.h"
#include "LFIL/LFIL_CheckedFile.h"
#include "win32/Win32Find.h"

namespace {

// Every restore's name carries this; a user's name may too (told apart by
// FLSY_RestoreHashOf).
const wchar_t kPattern[] = L"*.~velmo-restore.*";

bool IsNoRestoreName(const wchar_t* name, void*) { return FLSY_RestoreHashOf(name).empty(); }

// Adds the folder's names of a restore's forms to byHash, as paths.
void ListFolder(const std::wstring& folder, std::unordered_map<std::wstring, std::vector<std::wstring>>& byHash)
{
    WIN32_FIND_DATAW entry;
    LCMN_AutoFindHandle find(FindFirstFileW((folder + L"\\" + kPattern).c_str(), &entry));
    if (!find.IsValid()) {
        return;
    }
    do {
        const std::wstring_view hash = FLSY_RestoreHashOf(entry.cFileName);
        if (!hash.empty() && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            byHash[std::wstring(hash)].push_back(folder + L"\\" + entry.cFileName);
        }
    } while (PlatformFindNextFilePassing(find.Get(), &entry, &IsNoRestoreName, nullptr));
}

}  // namespace

const FLSY_UnfinishedRestores::ByHash& FLSY_UnfinishedRestores::Folder(const std::wstring& folder,
                                                                       const std::wstring& file)
{
    const auto known = m_folders.find(folder);
    if (known != m_folders.end()) {
        return known->second;
    }
    ByHash& byHash = m_folders[folder];
    const FLSY_BackupFactory::Kind kind = FLSY_BackupFactory::GetFileSystemKind(file.c_str());
    if (kind != FLSY_BackupFactory::KindAppleDouble && kind != FLSY_BackupFactory::KindHelios) {
        return byHash;
    }
    ListFolder(folder, byHash);
    if (kind == FLSY_BackupFactory::KindHelios) {
        ListFolder(folder + L"\\" + LFIL_HeliosResourceFolder, byHash);
    }
    for (auto& [hash, paths] : byHash) {
        std::sort(paths.begin(), paths.end());
    }
    return byHash;
}

const std::vector<std::wstring>& FLSY_UnfinishedRestores::Of(const std::wstring& path)
{
    static const std::vector<std::wstring> kNone;
    const size_t separator = path.find_last_of(L"\\/");
    if (separator == std::wstring::npos) {
        return kNone;
    }
    const ByHash& byHash = Folder(path.substr(0, separator), path);
    if (byHash.empty()) {
        return kNone;
    }
    const auto found = byHash.find(FLSY_RestoreNameHash(std::wstring_view(path).substr(separator + 1)));
    return found != byHash.end() ? found->second : kNone;
}

std::wstring FLSY_UnfinishedRestores::List(const std::vector<std::wstring>& paths)
{
    std::wstring text;
    for (size_t i = 0; i < paths.size(); ++i) {
        text += (i == 0 ? L"" : i + 1 == paths.size() ? L" and " : L", ") + paths[i];
    }
    return text;
}
