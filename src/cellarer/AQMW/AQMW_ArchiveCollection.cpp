/*
 * Groups archives by the medium they lie on and keeps the worker thread of each medium beside
 * them. One map leads from a medium to its thread and archive list, a second from an archive to
 * its medium and list position, and a vector keeps the order of adding. Once the threads are set,
 * ProcessArchives walks the media and queues the work on them. NextMedium and NextThreadId advance
 * the same cursor, so a walk begins with ResetMediumCursor and must not mix the two.
 */
#include "AQMW/AQMW_ArchiveCollection.h"

#include <algorithm>

#include "AMDM/AMDM_Medium.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "diag/DIAG_Assert.h"
#include "private/iAQMW_Log.h"

namespace {

constexpr const wchar_t* kFile = L"AQMW_ArchiveCollection";

void Require(bool condition, const wchar_t* expression, int line)
{
    if (!condition) DIAG_OnAssertFailure(expression, nullptr, kFile, line);
}

}  // namespace

AQMW_ArchiveCollection::AQMW_ArchiveCollection() : m_mediumCursor(m_media.begin()) {}

// Only asks the threads to finish, and only when the collection owns them; it does not wait for
// their end.
AQMW_ArchiveCollection::~AQMW_ArchiveCollection()
{
    if (!m_ownsThreads) return;
    for (auto& medium : m_media) {
        if (medium.second.thread.Get() != nullptr) medium.second.thread->RequestFinishMedium();
    }
}

AQMW_ArchiveCollection::MediumEntry& AQMW_ArchiveCollection::Entry(const COMN_Guid& mediumId)
{
    return m_media[mediumId];
}

// Answers true when the medium was not listed before. Its entry then holds a null thread, which
// has to be set before ProcessArchives can use the medium.
bool AQMW_ArchiveCollection::AddArchive(const AELM_ArchiveBase::Ptr& archive)
{
    m_isSortNeeded = true;
    const COMN_Guid mediumId = archive->GetMediumId();
    auto found = m_media.find(mediumId);
    const bool isNew = found == m_media.end();
    if (isNew) SetThread(mediumId, ThreadPtr());
    MediumEntry& entry = Entry(mediumId);
    AMDM_MediumPtr medium;
    // A listed medium can have an empty list too, when only its thread was added or its archives
    // were removed. Later archives take the medium pointer of the first instead of asking the
    // factory again.
    if (entry.archives.empty()) {
        int32_t mediumClass = 0;
        int32_t kind = 0;
        archive->GetMediumKind(mediumClass, kind);
        medium = AMDM_MediumFactoryBase::GetMedium(mediumId, mediumClass, kind);
    } else {
        medium = entry.archives.front().first;
    }
    AddArchiveOnMedium(medium, archive);
    return isNew;
}

void AQMW_ArchiveCollection::AddArchiveOnMedium(const AMDM_MediumPtr& medium, const AELM_ArchiveBase::Ptr& archive)
{
    // A null medium is accepted: the archive's own medium id then selects the entry.
    const COMN_Guid mediumId = medium.isNull() ? archive->GetMediumId() : medium->GetMediumId();
    MediumEntry& entry = Entry(mediumId);
    const size_t position = entry.archives.size();
    entry.archives.emplace_back(medium, archive);
    const COMN_Guid archiveId = archive->GetPhysicalArchiveId();
    m_archives[archiveId] = {mediumId, position};
    m_archiveOrder.push_back(archiveId);
}

void AQMW_ArchiveCollection::AddArchiveWithThread(const AMDM_MediumPtr& medium, const AELM_ArchiveBase::Ptr& archive,
                                                  const ThreadPtr& thread)
{
    SetThread(medium->GetMediumId(), thread);
    AddArchiveOnMedium(medium, archive);
}

void AQMW_ArchiveCollection::AddThread(const ThreadPtr& thread) { SetThread(thread->GetMediumId(), thread); }

void AQMW_ArchiveCollection::SetThread(const COMN_Guid& mediumId, const ThreadPtr& thread)
{
    // The cursor of an empty map is its end and stays there after an insert, so the first medium
    // sets it anew. Otherwise NextMedium would answer null at once.
    const bool wasEmpty = m_media.empty();
    Entry(mediumId).thread = thread;
    if (wasEmpty) m_mediumCursor = m_media.begin();
}

AQMW_ArchiveCollection::ThreadPtr AQMW_ArchiveCollection::GetThread(const COMN_Guid& mediumId) const
{
    auto found = m_media.find(mediumId);
    Require(found != m_media.end(), L"m_media.find(mediumId) != m_media.end()", __LINE__);
    return found == m_media.end() ? ThreadPtr() : found->second.thread;
}

AELM_ArchiveBase::Ptr AQMW_ArchiveCollection::GetArchive(size_t index) const
{
    Require(index < m_archiveOrder.size(), L"index < numArchives()", __LINE__);
    return GetArchive(m_archiveOrder.at(index));
}

const AQMW_ArchiveCollection::ArchiveOnMedium& AQMW_ArchiveCollection::Find(const COMN_Guid& archiveId) const
{
    // An unknown archive id throws std::out_of_range here. With A, B and C recorded at 0, 1 and 2,
    // removing A leaves C at place 1, so the id check for B fails and the search finds it at 0.
    const ArchiveEntry& entry = m_archives.at(archiveId);
    const ArchiveList& archives = m_media.at(entry.mediumId).archives;
    // The recorded position holds while nothing before it was removed and
    // the list was not sorted; otherwise the list is searched.
    if (entry.position < archives.size()) {
        auto at = std::next(archives.begin(), static_cast<std::ptrdiff_t>(entry.position));
        if (at->second->GetPhysicalArchiveId() == archiveId) return *at;
    }
    for (const ArchiveOnMedium& pair : archives) {
        if (pair.second->GetPhysicalArchiveId() == archiveId) return pair;
    }
    throw std::out_of_range("archive not in its medium's list");
}

AELM_ArchiveBase::Ptr AQMW_ArchiveCollection::GetArchive(const COMN_Guid& archiveId) const
{
    return Find(archiveId).second;
}

AMDM_MediumPtr AQMW_ArchiveCollection::GetMediumPtr(const COMN_Guid& archiveId) const { return Find(archiveId).first; }

// The medium's entry and thread stay even when its list becomes empty, and the positions recorded
// for other archives are not renumbered. Indexes for GetArchive(size_t) close up behind the
// removed archive.
void AQMW_ArchiveCollection::RemoveArchive(const COMN_Guid& archiveId)
{
    auto found = m_archives.find(archiveId);
    Require(found != m_archives.end(), L"HasArchive(archiveId)", __LINE__);
    if (found == m_archives.end()) return;
    ArchiveList& archives = m_media[found->second.mediumId].archives;
    archives.remove_if([&](const ArchiveOnMedium& pair) { return pair.second->GetPhysicalArchiveId() == archiveId; });
    m_archives.erase(found);
    m_archiveOrder.erase(std::remove(m_archiveOrder.begin(), m_archiveOrder.end(), archiveId), m_archiveOrder.end());
}

bool AQMW_ArchiveCollection::ContainsFile(const COMN_Guid& archiveId, const AELM_ArchiveFileInstance& file) const
{
    return GetArchive(archiveId)->ContainsFile(file);
}

bool AQMW_ArchiveCollection::AddFile(const COMN_Guid& archiveId, const AELM_ArchiveFileInstance& file)
{
    return GetArchive(archiveId)->AddFileIfNew(file);
}

bool AQMW_ArchiveCollection::AddFile(const COMN_Guid& archiveId, const AELM_ArchiveFileInstance::Ptr& file)
{
    AELM_ArchiveBase::Ptr archive = GetArchive(archiveId);
    if (archive->ContainsFile(*file)) return false;
    AELM_NewArchive* fresh = dynamic_cast<AELM_NewArchive*>(archive.Get());
    // A move may leave the file object empty, so it is done only when nobody else holds the file,
    // and only after ContainsFile has read it.
    if (fresh != nullptr && file.IsSoleOwner()) {
        fresh->AddFile(std::move(*file));
    } else {
        archive->AddFile(*file);
    }
    return true;
}

void AQMW_ArchiveCollection::ResetMediumCursor() { m_mediumCursor = m_media.begin(); }

const AQMW_ArchiveCollection::MediumEntry* AQMW_ArchiveCollection::NextMedium()
{
    if (m_mediumCursor == m_media.end()) return nullptr;
    MediumEntry& entry = m_mediumCursor->second;
    // Each medium is sorted only as it is handed out, so the caller sees its archives by location.
    if (m_isSortNeeded) SortArchives(entry.archives);
    ++m_mediumCursor;
    return &entry;
}

// 0 stands both for the end of the walk and for a medium without a thread.
uint32_t AQMW_ArchiveCollection::NextThreadId()
{
    if (m_mediumCursor == m_media.end()) return 0;
    const ThreadPtr& thread = m_mediumCursor->second.thread;
    ++m_mediumCursor;
    return thread.Get() == nullptr ? 0 : thread->id();
}

size_t AQMW_ArchiveCollection::GetThreadArchiveCount(uint32_t threadId) const
{
    for (const auto& medium : m_media) {
        const ThreadPtr& thread = medium.second.thread;
        if (thread.Get() != nullptr && thread->id() == threadId) return medium.second.archives.size();
    }
    iAQMW_Log('E', kFile, __LINE__, L"Should never get here. Could not find thread in map. Returning zero (0)");
    return 0;
}

void AQMW_ArchiveCollection::SortArchives(ArchiveList& archives)
{
    // Sorting a list relinks its nodes: references to elements stay valid, but recorded positions
    // may no longer match, which Find allows for.
    archives.sort([](const ArchiveOnMedium& a, const ArchiveOnMedium& b) {
        const AMDM_MediumLocation::Ptr& first = a.second->GetLocation();
        const AMDM_MediumLocation::Ptr& second = b.second->GetLocation();
        if (first.Get() == nullptr || second.Get() == nullptr) return false;
        return first->isBefore(*second);
    });
}

void AQMW_ArchiveCollection::ProcessArchives(bool recovery, bool continueOnError)
{
    ResetMediumCursor();
    while (const MediumEntry* entry = NextMedium()) {
        if (entry->archives.empty()) continue;
        const ThreadPtr thread = entry->thread;
        Require(thread.Get() != nullptr, L"!pThread.isNull()", __LINE__);
        if (thread.Get() == nullptr) continue;
        // Queued ahead of the medium's archives, so that the thread meets the mount request first.
        thread->RequestMountMedium();
        for (const ArchiveOnMedium& pair : entry->archives)
            thread->RequestProcessArchive(pair.first, pair.second, recovery, continueOnError);
    }
}
