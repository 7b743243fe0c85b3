#pragma once
// A thread-safe first-in-first-out queue of (type id, payload) entries whose
// event is signalled exactly while it holds entries. Payloads are not owned:
// whoever puts them in takes them out (or empties the queue) before it goes.
#include <cstdint>
#include <list>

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
    bool Contains(int32_t typeId);

private:
    struct Entry {
        int32_t typeId;
        void* payload;
    };

    std::list<Entry> m_entries;
    LCMN_CriticalSection m_lock;
    LTHR_ManualResetEventSemaphore m_notEmpty;
};
