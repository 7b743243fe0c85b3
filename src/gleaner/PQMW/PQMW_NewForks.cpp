#include "PQMW/PQMW_NewForks.h"

#include <algorithm>

#include "DBAR/DBAR_LatestArchives.h"
#include "DBPS/DBPS_LocationKey.h"
#include "LFIL/LFIL_CheckedFile.h"
#include "LFIL/LFIL_DirectoryTree.h"
#include "LTIM/LTIM_FiletimeToRwtime.h"
#include "PFIL/PFIL_FileLocation.h"
#include "win32/Win32Time.h"

namespace {

// The catalogue's key of a location given as a UNC path.
std::string LocationKey(const std::wstring& uncPath)
{
    RWWString server, share, path;
    PFIL_SplitUNCPath(RWWString(uncPath), server, share, path);
    return DBPS_LocationKey(server.std(), share.std(), path.std());
}

}  // namespace

bool PQMW_NewForks::Begin(const std::wstring& jobFolder, const COMN_Guid& jacket)
{
    m_jacket = jacket;
    m_archives.reset();
    m_begun = LFIL_ChangeTimeNow(jobFolder.c_str(), m_start);
    if (m_begun) {
        FILETIME now = {};
        GetSystemTimeAsFileTime(&now);
        m_behind = std::max<LONGLONG>(static_cast<LONGLONG>(PlatformFileTimeValue(now)) - m_start, 0);
    }
    return m_begun;
}

void PQMW_NewForks::NotePutBack(const PlatformExaminedFile& placed) { m_putBack.push_back(placed); }

bool PQMW_NewForks::IsNew(const PlatformExaminedFile& examined) const
{
    if (!m_begun) return true;
    if (examined.changeTime < m_start) return false;
    // Put back by the sweep and not changed since: the change time is the
    // sweep's rename.
    return std::none_of(m_putBack.begin(), m_putBack.end(), [&](const PlatformExaminedFile& placed) {
        return LFIL_SameFile(placed.information, examined.information) && placed.changeTime == examined.changeTime;
    });
}

bool PQMW_NewForks::ChangedSinceArchived(const std::wstring& catalogPath, const PlatformExaminedFile& examined,
                                         std::wstring& archived)
{
    std::wstring file;
    bool companion = false;
    if (m_jacket.IsNull() || !FileOfForkFile(catalogPath, file, companion)) return false;
    const auto& archives = Archives();
    const auto found = archives.find(LocationKey(file));
    if (found == archives.end()) return false;
    archived = found->second.path;
    // Older than the archive's start on the clock that archived, by more
    // than the margin: what the archive read of it (when it read its file)
    // is what it holds now.
    return examined.changeTime + m_behind >= found->second.started - kClockMargin;
}

const std::unordered_map<std::string, PQMW_NewForks::Archived>& PQMW_NewForks::Archives()
{
    if (m_archives) return *m_archives;
    m_archives.emplace();
    for (const DBAR_LatestArchive& latest : DBAR_QueryLatestArchives(m_jacket)) {
        const auto started = static_cast<LONGLONG>(LTIM_RwtimeToFiletime(latest.started));
        // Names that differ only in letter case share a key: the latest of
        // their archives counts.
        auto [entry, added] = m_archives->try_emplace(LocationKey(latest.uncPath.std()),
                                                      Archived{latest.uncPath.std(), started});
        if (!added && started > entry->second.started) entry->second = Archived{latest.uncPath.std(), started};
    }
    return *m_archives;
}

void PQMW_NewForks::NoteStaying(const std::wstring& path)
{
    if (m_reported.insert(path).second) m_unreported.push_back({path, std::wstring()});
}

void PQMW_NewForks::NoteUnarchived(const std::wstring& path, const std::wstring& archived)
{
    if (m_reported.insert(path).second) m_unreported.push_back({path, archived});
}

std::vector<PQMW_NewForks::Staying> PQMW_NewForks::TakeUnreported()
{
    std::vector<Staying> taken;
    taken.swap(m_unreported);
    return taken;
}

bool PQMW_NewForks::IsResourceFolder(std::wstring_view name)
{
    const std::wstring_view folder = LFIL_HeliosResourceFolder;
    if (name.size() != folder.size()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const wchar_t c = name[i];
        if ((c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c) != folder[i]) return false;
    }
    return true;
}

bool PQMW_NewForks::IsForkFile(const std::wstring& path)
{
    const size_t last = path.find_last_of(L"\\/");
    const size_t name = last == std::wstring::npos ? 0 : last + 1;
    if (path.compare(name, 2, L"._") == 0) return true;
    for (size_t begin = 0; begin < name;) {
        const size_t end = path.find_first_of(L"\\/", begin);
        if (IsResourceFolder(std::wstring_view(path).substr(begin, end - begin))) return true;
        begin = end + 1;
    }
    return false;
}

bool PQMW_NewForks::FileOfForkFile(const std::wstring& path, std::wstring& file, bool& companion)
{
    const size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos || slash == 0) return false;
    const std::wstring_view own = std::wstring_view(path).substr(slash + 1);
    companion = own.size() > 2 && own.substr(0, 2) == L"._";
    size_t folderEnd = slash;
    if (!companion) {
        folderEnd = path.rfind(L'\\', slash - 1);
        if (folderEnd == std::wstring::npos ||
            !IsResourceFolder(std::wstring_view(path).substr(folderEnd + 1, slash - folderEnd - 1))) {
            return false;
        }
    }
    file = path.substr(0, folderEnd + 1);
    file += companion ? own.substr(2) : own;
    return true;
}
