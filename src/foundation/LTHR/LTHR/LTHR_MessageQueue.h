#pragma once
// A thread-safe first-in-first-out queue of (type id, payload) entries whose
// event is signalled exactly while it holds entries. Payloads are not owned:
// whoever puts them in takes them out (or empties the queue) before it goes.
#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "LCMN/LCMN_CriticalSection.h"
#include "LTHR/LTHR_ManualResetEventSemaphore.h"
#include "LTHR/LTHR_SynchObject.h"

class LTHR_MessageQueue : public LTHR_SynchObject {
public:
    LTHR_MessageQueue();
    ~LTHR_MessageQueue() override;
    LTHR_MessageQueue(const LTHR_MessageQueue&) = delete;
    LTHR_MessageQueue& operator=(const LTHR_MessageQueue&) = delete;

    // The not-empty event.
    HANDLE GetHandle() const override { return m_notEmpty.GetHandle(); }
    bool IsValid() const override { return m_notEmpty.IsValid(); }

    void Post(int32_t typeId, void* payload);
    // False, with 0 and null, when the queue is empty; else the oldest entry.
    bool Get(int32_t& typeId, void*& payload);
    // Whether the queue held an entry within the time. Another thread may
    // still take it before the caller's Get.
    bool Wait(DWORD milliseconds);
    // Whether an entry of the type waits; answered from a count per type,
    // not by a walk of the entries (a thread asks at every file whether an
    // abort waits, while its mailbox may hold many entries).
    bool Contains(int32_t typeId);

private:
    struct Entry {
        int32_t typeId;
        void* payload;
    };

    // The count's slot of a type, made on first use: a queue carries few
    // types.
    uint32_t& CountOf(int32_t typeId);

    std::list<Entry> m_entries;
    std::vector<std::pair<int32_t, uint32_t>> m_counts;
    LCMN_CriticalSection m_lock;
    LTHR_ManualResetEventSemaphore m_notEmpty;
};
