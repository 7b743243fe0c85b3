#pragma once
// The queue that copies of one mailbox share. It owns the messages in it
// and deletes those still there when the last copy lets go.
#include <memory>

#include "LTHR/LTHR_MessageQueue.h"
#include "MTHR/MTHR_MessageBase.h"

class iMTHR_MessageQueueImpl {
public:
    iMTHR_MessageQueueImpl() = default;
    ~iMTHR_MessageQueueImpl();
    iMTHR_MessageQueueImpl(const iMTHR_MessageQueueImpl&) = delete;
    iMTHR_MessageQueueImpl& operator=(const iMTHR_MessageQueueImpl&) = delete;

    void Post(std::unique_ptr<MTHR_MessageBase> message);
    std::unique_ptr<MTHR_MessageBase> Get();
    void Clear();

    LTHR_MessageQueue queue;
};
