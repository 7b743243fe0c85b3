/*
 * Forwards mailbox calls to a counted implementation object, so a message posted through one copy
 * of a mailbox can be taken out through another. Posting hands that object a clone or the caller's
 * own message; taking one out passes ownership back to the caller.
 */
#include "MTHR/MTHR_MessageQueue.h"

#include "COMN/COMN_new.h"
#include "private/iMTHR_MessageQueueImpl.h"

MTHR_MessageQueue::MTHR_MessageQueue() : m_impl(new ("MTHR_MessageQueue", 52) iMTHR_MessageQueueImpl()) {}

MTHR_MessageQueue::MTHR_MessageQueue(const MTHR_MessageQueue& other) : LTHR_SynchObject(), m_impl(other.m_impl) {}

MTHR_MessageQueue& MTHR_MessageQueue::operator=(const MTHR_MessageQueue& other)
{
    m_impl = other.m_impl;
    return *this;
}

MTHR_MessageQueue::~MTHR_MessageQueue() = default;

HANDLE MTHR_MessageQueue::GetHandle() const { return m_impl->queue.GetHandle(); }

bool MTHR_MessageQueue::IsValid() const { return m_impl->queue.IsValid(); }

void MTHR_MessageQueue::Post(const MTHR_MessageBase& message)
{
    m_impl->Post(std::unique_ptr<MTHR_MessageBase>(message.Clone()));
}

void MTHR_MessageQueue::PostOwned(std::unique_ptr<MTHR_MessageBase> message)
{
    // A null message is dropped here, because the implementation asks the message for its type id
    // without checking.
    if (message) {
        m_impl->Post(std::move(message));
    }
}

bool MTHR_MessageQueue::Get(std::unique_ptr<MTHR_MessageBase>& message)
{
    // Taken into a local first, so the caller's pointer keeps its old message when the queue is
    // empty.
    std::unique_ptr<MTHR_MessageBase> oldest = m_impl->Get();
    if (!oldest) {
        return false;
    }
    message = std::move(oldest);
    return true;
}

bool MTHR_MessageQueue::Wait(DWORD milliseconds) { return m_impl->queue.Wait(milliseconds); }

bool MTHR_MessageQueue::Contains(int32_t typeId) const { return m_impl->queue.Contains(typeId); }

void MTHR_MessageQueue::Clear() { m_impl->Clear(); }
