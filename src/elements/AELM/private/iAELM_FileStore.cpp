#include "private/iAELM_FileStore.h"

#include <algorithm>
#include <utility>

#include "AELM/AELM_SaveSet.h"

namespace {

// Taking files compacts a root once it has more empty slots than this and
// than files.
constexpr size_t kCompactAbove = 64;

// The folder a key counts for: its own for a folder, else the one that
// holds it; empty for none.
std::wstring DirectoryOf(const std::wstring& key, bool isFolder)
{
    if (isFolder) return key;
    const size_t slash = key.rfind(L'\\');
    return slash == std::wstring::npos ? std::wstring() : key.substr(0, slash);
}

}  // namespace

iAELM_FileStore::iAELM_FileStore(const iAELM_FileStore& other) { CopyFrom(other); }

iAELM_FileStore& iAELM_FileStore::operator=(const iAELM_FileStore& other)
{
    if (this != &other) CopyFrom(other);
    return *this;
}

void iAELM_FileStore::CopyFrom(const iAELM_FileStore& other)
{
    m_index = other.m_index;
    m_roots.clear();
    for (const auto& [name, theirs] : other.m_roots) {
        Root& mine = m_roots[name];
        mine.live = theirs.live;
        mine.directories = theirs.directories;
        mine.bytes = theirs.bytes;
        mine.bytesKnown = theirs.bytesKnown;
        mine.bySize = theirs.bySize;
        mine.slots.reserve(theirs.live);
        for (size_t i = theirs.head; i < theirs.slots.size(); ++i) {
            if (theirs.slots[i] != nullptr) mine.slots.push_back(&*m_index.find(theirs.slots[i]->first));
        }
    }
    // The copy's slots are closed up: a walk of the other does not carry over.
    EndWalk();
}

bool iAELM_FileStore::Add(const FilePtr& file, const std::wstring& key, const std::wstring& root)
{
    const auto [entry, added] = m_index.emplace(key, file);
    if (!added) return false;
    Root& into = m_roots[root];
    into.slots.push_back(&*entry);
    ++into.live;
    into.bytesKnown = false;
    into.bySize = false;
    CountDirectory(into, *entry, true);
    EndWalk();
    return true;
}

iAELM_FileStore::FilePtr iAELM_FileStore::Find(const std::wstring& key) const
{
    const auto found = m_index.find(key);
    return found == m_index.end() ? FilePtr() : found->second;
}

size_t iAELM_FileStore::CountIn(const std::wstring& root) const
{
    const auto found = m_roots.find(root);
    return found == m_roots.end() ? 0 : found->second.live;
}

uint32_t iAELM_FileStore::DirectoriesIn(const std::wstring& root) const
{
    const auto found = m_roots.find(root);
    return found == m_roots.end() ? 0 : static_cast<uint32_t>(found->second.directories.size());
}

const std::wstring* iAELM_FileStore::FirstRoot() const { return m_roots.empty() ? nullptr : &m_roots.begin()->first; }

const std::wstring* iAELM_FileStore::RootAfter(const std::wstring& root) const
{
    const auto next = m_roots.upper_bound(root);
    return next == m_roots.end() ? nullptr : &next->first;
}

void iAELM_FileStore::CountDirectory(Root& root, const Entry& entry, bool add)
{
    std::wstring directory = DirectoryOf(entry.first, entry.second->isFolder());
    if (directory.empty()) return;
    if (add) {
        ++root.directories[std::move(directory)];
        return;
    }
    const auto found = root.directories.find(directory);
    if (found != root.directories.end() && --found->second == 0) root.directories.erase(found);
}

uint64_t iAELM_FileStore::BytesIn(const std::wstring& name)
{
    const auto found = m_roots.find(name);
    if (found == m_roots.end()) return 0;
    Root& root = found->second;
    if (!root.bytesKnown) {
        uint64_t total = 0;
        ForEachOf(root, [&total](const FilePtr& file) { total += file->GetArchiveSize(); });
        root.bytes = total;
        root.bytesKnown = true;
    }
    return root.bytes;
}

uint64_t iAELM_FileStore::LargestIn(const std::wstring& name) const
{
    const auto found = m_roots.find(name);
    if (found == m_roots.end()) return 0;
    const Root& root = found->second;
    uint64_t largest = 0;
    if (!root.bySize) {
        ForEachOf(root, [&largest](const FilePtr& file) { largest = std::max(largest, file->GetArchiveSize()); });
        return largest;
    }
    for (size_t i = root.slots.size(); i-- > root.head;) {
        if (root.slots[i] != nullptr) return root.slots[i]->second->GetArchiveSize();
    }
    return 0;
}

iAELM_FileStore::FilePtr iAELM_FileStore::TakeSlot(Root& root, size_t slot)
{
    const Entry* entry = root.slots[slot];
    if (root.bytesKnown) {
        // The size it was counted with: a file's archive size is worked out
        // once and kept.
        root.bytes -= entry->second->GetArchiveSize();
    }
    root.slots[slot] = nullptr;
    --root.live;
    CountDirectory(root, *entry, false);
    FilePtr file = entry->second;
    m_index.erase(entry->first);
    return file;
}

void iAELM_FileStore::Compact(Root& root)
{
    m_steps += root.slots.size();
    root.slots.erase(
        std::remove(root.slots.begin() + static_cast<std::ptrdiff_t>(root.head), root.slots.end(), nullptr),
        root.slots.end());
    root.slots.erase(root.slots.begin(), root.slots.begin() + static_cast<std::ptrdiff_t>(root.head));
    root.head = 0;
}

void iAELM_FileStore::EndWalk()
{
    m_walking = false;
    m_hasCurrent = false;
}

void iAELM_FileStore::StartWalk()
{
    m_walking = true;
    m_walkRoot = m_roots.empty() ? std::wstring() : m_roots.begin()->first;
    m_walkSlot = 0;
    m_hasCurrent = false;
}

bool iAELM_FileStore::Next(FilePtr& file)
{
    if (!m_walking) return false;
    for (auto root = m_roots.lower_bound(m_walkRoot); root != m_roots.end(); ++root) {
        if (root->first != m_walkRoot) {
            m_walkRoot = root->first;
            m_walkSlot = 0;
        }
        const std::vector<const Entry*>& slots = root->second.slots;
        m_walkSlot = std::max(m_walkSlot, root->second.head);
        while (m_walkSlot < slots.size() && slots[m_walkSlot] == nullptr) {
            ++m_walkSlot;
            ++m_steps;
        }
        if (m_walkSlot < slots.size()) {
            ++m_steps;
            file = slots[m_walkSlot]->second;
            m_currentRoot = m_walkRoot;
            m_currentSlot = m_walkSlot++;
            m_hasCurrent = true;
            return true;
        }
    }
    m_hasCurrent = false;
    return false;
}

bool iAELM_FileStore::RemoveCurrent()
{
    const auto root = m_roots.find(m_currentRoot);
    if (!m_hasCurrent || root == m_roots.end() || m_currentSlot >= root->second.slots.size() ||
        root->second.slots[m_currentSlot] == nullptr) {
        return false;
    }
    TakeSlot(root->second, m_currentSlot);
    m_hasCurrent = false;
    return true;
}

bool iAELM_FileStore::TakeFirst(FilePtr& file)
{
    for (auto& [name, root] : m_roots) {
        if (root.live == 0) continue;
        while (root.slots[root.head] == nullptr) {
            ++root.head;
            ++m_steps;
        }
        ++m_steps;
        file = TakeSlot(root, root.head++);
        if (root.head > kCompactAbove && root.head > root.slots.size() / 2) Compact(root);
        EndWalk();
        return true;
    }
    return false;
}

bool iAELM_FileStore::TakeLastNotAbove(const std::wstring& name, uint64_t limit, FilePtr& file)
{
    const auto found = m_roots.find(name);
    if (found == m_roots.end()) return false;
    Root& root = found->second;
    while (!root.slots.empty() && root.slots.back() == nullptr) {
        root.slots.pop_back();
        ++m_steps;
    }
    for (size_t i = root.slots.size(); i-- > root.head;) {
        ++m_steps;
        if (root.slots[i] == nullptr || root.slots[i]->second->GetArchiveSize() > limit) continue;
        file = TakeSlot(root, i);
        const size_t empty = root.slots.size() - root.live;
        if (empty > kCompactAbove && empty > root.live) Compact(root);
        EndWalk();
        return true;
    }
    return false;
}

void iAELM_FileStore::SortBySize()
{
    for (auto& [name, root] : m_roots) {
        Compact(root);
        m_steps += root.slots.size();
        std::vector<std::pair<uint64_t, const Entry*>> keyed;
        keyed.reserve(root.slots.size());
        for (const Entry* entry : root.slots)
            keyed.emplace_back(entry->second->GetArchiveSize(), entry);
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < keyed.size(); ++i)
            root.slots[i] = keyed[i].second;
        root.bySize = true;
    }
    EndWalk();
}

void iAELM_FileStore::SortFoldersFirstByPath()
{
    for (auto& [name, root] : m_roots) {
        Compact(root);
        m_steps += root.slots.size();
        std::vector<std::pair<const std::wstring*, bool>> paths;
        paths.reserve(root.slots.size());
        for (const Entry* entry : root.slots)
            paths.emplace_back(&entry->second->GetPath(), entry->second->IsFile());
        const std::vector<size_t> order = AELM_SaveSet::PathOrder(paths, true);
        std::vector<const Entry*> sorted;
        sorted.reserve(order.size());
        for (size_t index : order)
            sorted.push_back(root.slots[index]);
        root.slots.swap(sorted);
        root.bySize = false;
    }
    EndWalk();
}
