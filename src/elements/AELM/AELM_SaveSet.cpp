#include "AELM/AELM_SaveSet.h"

#include <algorithm>
#include <utility>

#include "ARCH/ARCH_Messages.h"
#include "LFIL/LFIL_PathName.h"
#include "SEQM/SEQM_IOStatistics.h"
#include "private/iAELM_Log.h"

namespace {

constexpr const wchar_t* kFile = L"AELM_SaveSet";
constexpr int32_t kNotComputed = -1;

std::wstring LowerCase(const RWWString& path)
{
    RWWString lower = path;
    lower.toLower();
    return lower.std();
}

// Where a character stands among UTF-16 code units: characters past the
// basic plane sort by their surrogates, below U+E000.
uint32_t Utf16Rank(wchar_t c)
{
    const uint32_t value = static_cast<uint32_t>(c);
    return value > 0xFFFF ? 0xD800 + ((value - 0x10000) >> 10) : value;
}

int CompareUtf16(const std::wstring& a, const std::wstring& b)
{
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        if (a[i] == b[i]) {
            continue;
        }
        const uint32_t left = Utf16Rank(a[i]);
        const uint32_t right = Utf16Rank(b[i]);
        if (left != right) {
            return left < right ? -1 : 1;
        }
        return a[i] < b[i] ? -1 : 1;  // same high surrogate: the low one decides
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// A path as the order sees it: its root and names, each marked as a file
// (only the last name of a file's path) or a folder.
struct PathKey {
    std::deque<std::wstring> names;
    bool isFile = false;

    bool IsFileAt(size_t i) const { return isFile && i + 1 == names.size(); }
};

PathKey KeyOf(const std::wstring& path, bool isFile) { return PathKey{LFIL_PathName(path).GetComponents(), isFile}; }

bool KeyLess(const PathKey& a, const PathKey& b)
{
    const size_t common = std::min(a.names.size(), b.names.size());
    for (size_t i = 0; i < common; ++i) {
        const bool aFile = a.IsFileAt(i);
        const bool bFile = b.IsFileAt(i);
        if (aFile != bFile) {
            return aFile;
        }
        const int order = CompareUtf16(a.names[i], b.names[i]);
        if (order != 0) {
            return order < 0;
        }
    }
    return a.names.size() < b.names.size();
}

}  // namespace

AELM_SaveSet::AELM_SaveSet(const COMN_Guid& physicalArchiveId, const COMN_Guid& logicalArchiveId,
                           const COMN_Guid& mediumId, const wchar_t* name)
    : m_physicalArchiveId(physicalArchiveId), m_name(name != nullptr ? name : L""),
      m_logicalArchiveId(logicalArchiveId), m_mediumId(mediumId), m_cursor(m_files.end())
{
}

AELM_SaveSet::~AELM_SaveSet() = default;

int32_t AELM_SaveSet::NotifyProgress(int32_t event, uint64_t value, const ARCH_ErrorCode& status,
                                     const std::wstring& detail, AELM_ArchiveFileInstance* file)
{
    return m_progress != nullptr ? m_progress->OnSaveSetProgress(event, value, status, detail, file) : 0;
}

int32_t AELM_SaveSet::ReportStatistics(SEQM_IOStatistics& statistics)
{
    if (m_statistics == nullptr || m_location.Get() == nullptr) {
        return 0;
    }
    statistics.SetMediumId(GetMediumId());
    statistics.SetPhysicalArchiveId(m_physicalArchiveId);
    statistics.SetLocation(m_location);
    return m_statistics->ReportStatistics(statistics);
}

void AELM_SaveSet::AddFile(const AELM_ArchiveFileInstance& file)
{
    m_files.push_back(file);
    m_names.insert(LowerCase(file.pathName()));
    m_cursorValid = false;
    m_sortOrder = kUnsorted;
    ClearCaches();
}

bool AELM_SaveSet::ContainsFile(const AELM_ArchiveFileInstance& file) const
{
    return m_names.count(LowerCase(file.pathName())) != 0;
}

void AELM_SaveSet::ResetIterator()
{
    m_cursor = m_files.begin();
    m_cursorValid = true;
}

bool AELM_SaveSet::NextFile(AELM_ArchiveFileInstance*& file)
{
    if (!m_cursorValid || m_cursor == m_files.end()) {
        return false;
    }
    file = &*m_cursor;
    ++m_cursor;
    return true;
}

bool AELM_SaveSet::NextFileInState(int32_t state, AELM_ArchiveFileInstance*& file)
{
    while (NextFile(file)) {
        if (file->GetState() == state) {
            return true;
        }
    }
    return false;
}

bool AELM_SaveSet::NextFileNotInState(int32_t state, AELM_ArchiveFileInstance*& file)
{
    while (NextFile(file)) {
        if (file->GetState() != state) {
            return true;
        }
    }
    return false;
}

void AELM_SaveSet::StepBack()
{
    if (m_cursor == m_files.begin()) {
        iAELM_Log('W', kFile, __LINE__, L"We are already at start of list so can not backup.");
        return;
    }
    --m_cursor;
}

bool AELM_SaveSet::RemoveCurrentFile()
{
    if (!m_cursorValid || m_cursor == m_files.begin()) {
        return false;
    }
    --m_cursor;
    auto name = m_names.find(LowerCase(m_cursor->pathName()));
    if (name != m_names.end()) {
        m_names.erase(name);
    }
    m_cursor = m_files.erase(m_cursor);
    ClearCaches();
    return true;
}

size_t AELM_SaveSet::CountInState(int32_t state) const
{
    return static_cast<size_t>(std::count_if(
        m_files.begin(), m_files.end(), [state](const AELM_ArchiveFileInstance& f) { return f.GetState() == state; }));
}

size_t AELM_SaveSet::CountFilesAndBytes(int32_t state, uint64_t& bytes)
{
    bytes = 0;
    size_t count = 0;
    ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (NextFileInState(state, file)) {
        ++count;
        bytes += file->fileSize();
    }
    return count;
}

void AELM_SaveSet::ClearCaches()
{
    m_directoryCount = kNotComputed;
    m_archivedDirectoryCount = kNotComputed;
    m_accessRootLength = kNotComputed;
    m_archivedRootLength = kNotComputed;
}

int32_t AELM_SaveSet::CountDirectoryChanges(bool useAccessPath, int32_t& cache)
{
    if (cache != kNotComputed) {
        return cache;
    }
    SortPaths(useAccessPath ? kByPath : kByArchivedPath, useAccessPath);
    int32_t count = 0;
    std::wstring previous;
    for (const AELM_ArchiveFileInstance& file : m_files) {
        const std::wstring directory =
            LFIL_PathName(useAccessPath ? file.GetPath() : file.pathName().std()).SplitDirectory().first;
        if (directory != previous) {
            ++count;
            previous = directory;
        }
    }
    cache = count;
    return cache;
}

int32_t AELM_SaveSet::CountDirectories() { return CountDirectoryChanges(true, m_directoryCount); }

int32_t AELM_SaveSet::CountArchivedDirectories() { return CountDirectoryChanges(false, m_archivedDirectoryCount); }

uint64_t AELM_SaveSet::GetLargestFileSize()
{
    if (m_files.empty()) {
        return 0;
    }
    SortBySizeDescending();
    return m_files.front().GetArchiveSize();
}

bool AELM_SaveSet::TakeLargestFileNotAbove(uint64_t limit, AELM_ArchiveFileInstance& file)
{
    SortBySizeDescending();
    ResetIterator();
    AELM_ArchiveFileInstance* candidate = nullptr;
    while (NextFile(candidate)) {
        if (candidate->GetArchiveSize() <= limit) {
            file = *candidate;
            RemoveCurrentFile();
            return true;
        }
    }
    return false;
}

size_t AELM_SaveSet::CommonRootLength(const std::wstring& a, const std::wstring& b)
{
    size_t agree = 0;
    const size_t shorter = std::min(a.size(), b.size());
    while (agree < shorter && a[agree] == b[agree]) {
        ++agree;
    }
    // The root is a folder: it ends at a backslash before the two differ
    // or one of them ends, so that it is shorter than either path.
    const size_t slash = agree == 0 ? std::wstring::npos : a.rfind(L'\\', agree - 1);
    return slash == std::wstring::npos ? 0 : slash + 1;
}

std::wstring AELM_SaveSet::GetCommonRootPath(bool useAccessPath)
{
    int32_t& cache = useAccessPath ? m_accessRootLength : m_archivedRootLength;
    auto pathOf = [useAccessPath](const AELM_ArchiveFileInstance& file) {
        return useAccessPath ? file.GetPath() : file.pathName().std();
    };
    ResetIterator();
    AELM_ArchiveFileInstance* first = nullptr;
    if (!NextFile(first)) {
        return std::wstring();
    }
    const std::wstring firstPath = pathOf(*first);
    if (cache == kNotComputed && m_files.size() > 1) {
        size_t shortest = 1000000;
        AELM_ArchiveFileInstance* other = nullptr;
        while (NextFile(other)) {
            shortest = std::min(shortest, CommonRootLength(firstPath, pathOf(*other)));
        }
        cache = static_cast<int32_t>(shortest);
        return firstPath.substr(0, shortest);
    }
    if (cache > 0) {
        return firstPath.substr(0, static_cast<size_t>(cache));
    }
    if (m_files.size() == 1) {
        return LFIL_PathName(firstPath).GetDirectory();
    }
    return std::wstring();
}

void AELM_SaveSet::FailPendingFiles(const ARCH_ErrorCode& status)
{
    for (AELM_ArchiveFileInstance& file : m_files) {
        if (file.isPending()) {
            file.setSaveSetFailed(status);
        }
    }
}

void AELM_SaveSet::AbortUnfinishedFiles()
{
    const ARCH_ErrorCode beforeStart(ARCH_MSG_ABORTED_BEFORE_START, ARCH_KindLogic);
    const ARCH_ErrorCode afterCompletion(ARCH_MSG_ABORTED_AFTER_COMPLETION, ARCH_KindLogic);
    for (AELM_ArchiveFileInstance& file : m_files) {
        if (file.isPending()) {
            file.setSaveSetFailed(beforeStart);
        } else if (file.isDone() || file.isSkipped()) {
            file.setFailed(afterCompletion);
        }
    }
}

void AELM_SaveSet::FailAllFiles(const ARCH_ErrorCode& status)
{
    for (AELM_ArchiveFileInstance& file : m_files) {
        file.setFailed(status);
    }
}

// Sorts stably by a key computed once per file, then relinks the list's
// nodes in that order: the files are neither copied nor moved.
template <typename Key, typename KeyOf, typename Less>
void AELM_SaveSet::SortWithKeys(int32_t order, KeyOf keyOf, Less less)
{
    if (m_sortOrder == order) {
        return;
    }
    std::vector<std::pair<Key, Files::iterator>> keyed;
    keyed.reserve(m_files.size());
    for (auto it = m_files.begin(); it != m_files.end(); ++it) {
        keyed.emplace_back(keyOf(*it), it);
    }
    std::stable_sort(keyed.begin(), keyed.end(),
                     [&less](const auto& a, const auto& b) { return less(a.first, b.first); });
    for (auto& entry : keyed) {
        m_files.splice(m_files.end(), m_files, entry.second);
    }
    m_sortOrder = order;
    m_cursorValid = false;
}

void AELM_SaveSet::SortByLocation()
{
    // Files without a location come after those with one.
    SortWithKeys<AMDM_MediumLocation*>(
        kByLocation, [](const AELM_ArchiveFileInstance& file) { return file.GetLocation().Get(); },
        [](const AMDM_MediumLocation* a, const AMDM_MediumLocation* b) {
            if (a == nullptr || b == nullptr) {
                return a != nullptr && b == nullptr;
            }
            return a->isBefore(*b);
        });
}

void AELM_SaveSet::SortBySizeDescending()
{
    SortWithKeys<uint64_t>(
        kBySize, [](AELM_ArchiveFileInstance& file) { return file.GetArchiveSize(); },
        [](uint64_t a, uint64_t b) { return a > b; });
}

void AELM_SaveSet::SortPaths(int32_t order, bool useAccessPath)
{
    SortWithKeys<PathKey>(
        order,
        [useAccessPath](const AELM_ArchiveFileInstance& file) {
            return KeyOf(useAccessPath ? file.GetPath() : file.pathName().std(), file.IsFile());
        },
        KeyLess);
}

void AELM_SaveSet::SortByPath() { SortPaths(kByPath, true); }

void AELM_SaveSet::SortByArchivedPath() { SortPaths(kByArchivedPath, false); }

bool AELM_SaveSet::IsPathLess(const std::wstring& a, bool aIsFile, const std::wstring& b, bool bIsFile)
{
    return KeyLess(KeyOf(a, aIsFile), KeyOf(b, bIsFile));
}

std::vector<size_t> AELM_SaveSet::PathOrder(const std::vector<std::pair<const std::wstring*, bool>>& paths,
                                            bool foldersFirst)
{
    std::vector<PathKey> keys;
    keys.reserve(paths.size());
    for (const auto& [path, isFile] : paths)
        keys.push_back(KeyOf(*path, isFile));
    std::vector<size_t> order(paths.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        if (foldersFirst && paths[a].second != paths[b].second) return !paths[a].second;
        return KeyLess(keys[a], keys[b]);
    });
    return order;
}
