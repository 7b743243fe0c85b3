#pragma once
// A mailbox: a shared, counted handle on one queue of owned message copies.
// Copies of a mailbox share the queue; when the last copy goes, the
// messages still queued are deleted with it. Any thread may post at any
// time; typically one thread takes the messages out.
#include <cstdint>
#include <memory>

#include "COMN/COMN_ReferenceCountPointer.h"
#include "LTHR/LTHR_SynchObject.h"
#include "MTHR/MTHR_MessageBase.h"

class iMTHR_MessageQueueImpl;

class MTHR_MessageQueue : public LTHR_SynchObject {
public:
    // A new, empty queue of its own.
    MTHR_MessageQueue();
    // Shares the other's queue.
    MTHR_MessageQueue(const MTHR_MessageQueue& other);
    MTHR_MessageQueue& operator=(const MTHR_MessageQueue& other);
    ~MTHR_MessageQueue() override;

    // The queue's not-empty event.
    HANDLE GetHandle() const override;
    bool IsValid() const override;

    // Queues a copy (Clone) of the message under the copy's type id.
    void Post(const MTHR_MessageBase& message);
    // Queues the message itself; the queue owns it from now on.
    void PostOwned(std::unique_ptr<MTHR_MessageBase> message);
    // False when empty; else the oldest message, replacing what the pointer held.
    bool Get(std::unique_ptr<MTHR_MessageBase>& message);
    // Whether a message was there within the time.
    bool Wait(DWORD milliseconds);
    bool Contains(int32_t typeId) const;
    // Deletes every queued message.
    void Clear();

private:
    COMN_ReferenceCountPointer<iMTHR_MessageQueueImpl> m_impl;
};
