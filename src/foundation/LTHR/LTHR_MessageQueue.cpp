/*
 * One lock guards the entries, the counts per type and the changes to the event, so the three
 * agree whenever the lock is free. Wait does not take that lock, so a blocked reader does not keep
 * Post out.
 */
#include "LTHR/LTHR_MessageQueue.h"

#include "LCMN/LCMN_CriticalSectionLock.h"
#include "win32/Win32Wait.h"

LTHR_MessageQueue::LTHR_MessageQueue() : m_notEmpty(false) {}

LTHR_MessageQueue::~LTHR_MessageQueue() = default;

void LTHR_MessageQueue::Post(int32_t typeId, void* payload)
{
    LCMN_CriticalSectionLock lock(m_lock);
    m_entries.push_back(Entry{typeId, payload});
    ++CountOf(typeId);
    // Set while the lock is held: otherwise a Get could empty the queue and reset the event first,
    // and this call would then leave it signalled with nothing queued.
    m_notEmpty.Set();
}

bool LTHR_MessageQueue::Get(int32_t& typeId, void*& payload)
{
    LCMN_CriticalSectionLock lock(m_lock);
    if (m_entries.empty()) {
        typeId = 0;
        payload = nullptr;
        return false;
    }
    typeId = m_entries.front().typeId;
    payload = m_entries.front().payload;
    m_entries.pop_front();
    --CountOf(typeId);
    if (m_entries.empty()) {
        m_notEmpty.Reset();
    }
    return true;
}

bool LTHR_MessageQueue::Wait(DWORD milliseconds) { return m_notEmpty.Wait(milliseconds) == WAIT_OBJECT_0; }

bool LTHR_MessageQueue::Contains(int32_t typeId)
{
    LCMN_CriticalSectionLock lock(m_lock);
    for (const auto& [type, count] : m_counts) {
        if (type == typeId) {
            return count != 0;
        }
    }
    return false;
}

uint32_t& LTHR_MessageQueue::CountOf(int32_t typeId)
{
    for (auto& [type, count] : m_counts) {
        if (type == typeId) {
            return count;
        }
    }
    // A slot stays after its count falls to 0. The reference is good only until the next
    // insertion, which may move the vector's elements.
    return m_counts.emplace_back(typeId, 0).second;
}
