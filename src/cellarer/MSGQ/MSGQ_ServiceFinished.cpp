#include "MSGQ/MSGQ_ServiceFinished.h"

#include <utility>

MSGQ_ServiceFinished::MSGQ_ServiceFinished() = default;

MSGQ_ServiceFinished::MSGQ_ServiceFinished(DWORD senderThreadId, int32_t taskId, XTRM_JobTicket* jobTicket,
                                           bool success, std::string summary)
    : MSGQ_Message(senderThreadId), m_taskId(taskId), m_jobTicket(jobTicket), m_success(success),
      m_summary(std::move(summary))
{
}

MSGQ_ServiceFinished::MSGQ_ServiceFinished(const MSGQ_ServiceFinished& other) = default;

MSGQ_ServiceFinished::~MSGQ_ServiceFinished() = default;

const RWWString& MSGQ_ServiceFinished::DisplayName()
{
    static const RWWString* name = new RWWString(L"Service Thread Finished");
    return *name;
}
