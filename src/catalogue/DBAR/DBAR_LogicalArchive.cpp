/*
 * Keeps the physical archives of one logical archive in a map keyed by their id, and walks them
 * with an iterator held in the object itself. A walk starts with ResetIteration and goes on with
 * GetNextPhysicalArchive until that returns false; AddPhysicalArchive and assignment end it, so it
 * must be reset before going on. Archives are handed out by reference or pointer into the map, so
 * callers change the stored entry, not a copy.
 */
#include "DBAR/DBAR_LogicalArchive.h"

#include "diag/DIAG_Assert.h"

namespace {

const wchar_t kFile[] = L"DBAR_LogicalArchive";

DBAR_PhysicalArchive EmptyArchive(const COMN_Guid& id)
{
    DBAR_PhysicalArchive archive;
    archive.SetArchiveId(id);
    return archive;
}

}  // namespace

DBAR_LogicalArchive::DBAR_LogicalArchive() : m_position(m_physicalArchives.end()) {}
DBAR_LogicalArchive::~DBAR_LogicalArchive() = default;

// The position is the end of the copy's own map: an iterator copied from the other object would
// still belong to the other map.
DBAR_LogicalArchive::DBAR_LogicalArchive(const DBAR_LogicalArchive& other)
    : m_id(other.m_id), m_createTime(other.m_createTime), m_utcStart(other.m_utcStart),
      m_physicalArchives(other.m_physicalArchives), m_position(m_physicalArchives.end())
{
}

DBAR_LogicalArchive& DBAR_LogicalArchive::operator=(const DBAR_LogicalArchive& other)
{
    m_id = other.m_id;
    m_createTime = other.m_createTime;
    m_utcStart = other.m_utcStart;
    m_physicalArchives = other.m_physicalArchives;
    m_isListIterValid = false;
    m_position = m_physicalArchives.end();
    return *this;
}

void DBAR_LogicalArchive::AddPhysicalArchive(const COMN_Guid& id)
{
    // An id already present is overwritten, so what was stored under it, files included, is
    // replaced by an empty archive.
    m_physicalArchives.insert_or_assign(id, EmptyArchive(id));
    m_isListIterValid = false;
}

DBAR_PhysicalArchive& DBAR_LogicalArchive::GetPhysicalArchive(const COMN_Guid& id)
{
    auto found = m_physicalArchives.find(id);
    if (found != m_physicalArchives.end()) {
        return found->second;
    }
    // A new entry invalidates no iterator of the map.
    return m_physicalArchives.emplace(id, EmptyArchive(id)).first->second;
}

void DBAR_LogicalArchive::ResetIteration()
{
    m_position = m_physicalArchives.begin();
    m_isListIterValid = true;
}

bool DBAR_LogicalArchive::GetNextPhysicalArchive(DBAR_PhysicalArchive** archive)
{
    if (!m_isListIterValid) {
        DIAG_OnPreconditionFailure(L"m_isListIterValid", nullptr, kFile, __LINE__);
        return false;
    }
    if (m_position == m_physicalArchives.end()) {
        return false;
    }
    *archive = &m_position->second;
    ++m_position;
    return true;
}
