/*
 * Passes ownership into and out of a queue that stores plain pointers. An empty queue gives a null
 * pointer, which is also what stops Clear.
 */
#include "iMTHR_MessageQueueImpl.h"

iMTHR_MessageQueueImpl::~iMTHR_MessageQueueImpl() { Clear(); }

void iMTHR_MessageQueueImpl::Post(std::unique_ptr<MTHR_MessageBase> message)
{
    int32_t typeId = message->TypeId();
    // The message stays owned here until the queue has accepted it, so an exception from this call
    // does not leak it.
    queue.Post(typeId, message.get());
    message.release();  // the queue holds it now
}

std::unique_ptr<MTHR_MessageBase> iMTHR_MessageQueueImpl::Get()
{
    int32_t typeId = 0;
    void* payload = nullptr;
    queue.Get(typeId, payload);
    return std::unique_ptr<MTHR_MessageBase>(static_cast<MTHR_MessageBase*>(payload));
}

void iMTHR_MessageQueueImpl::Clear()
{
    while (Get()) {
    }
}
