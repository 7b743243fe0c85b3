#include "private/iAQMW_ThreadHost.h"

#include "AQMW/AQMW_MediumThread.h"
#include "MSGQ/MSGQ_FileError.h"
#include "MSGQ/MSGQ_MediumMessage.h"
#include "MSGQ/MSGQ_MediumProgressInfo.h"
#include "MSGQ/MSGQ_MediumStatusUpdate.h"

iAQMW_ThreadHost::iAQMW_ThreadHost(AQMW_MediumThread& thread, std::function<void()> confirmAbort)
    : m_thread(thread), m_confirmAbort(std::move(confirmAbort))
{
}

uint32_t iAQMW_ThreadHost::HostThreadId() { return m_thread.id(); }

bool iAQMW_ThreadHost::IsAbortPending() { return m_thread.IsAbortPending(); }

bool iAQMW_ThreadHost::IsAbortConfirmed() { return m_thread.IsAbortConfirmed(); }

void iAQMW_ThreadHost::ConfirmAbort() { m_confirmAbort(); }

void iAQMW_ThreadHost::SendMediumMessage(const XGEN_TaskMessageData& data, bool abortTask)
{
    m_thread.SendToParent(MSGQ_MediumMessage(m_thread.id(), data, abortTask));
}

void iAQMW_ThreadHost::SendProgressInfo(const XGEN_TaskMessageData& data)
{
    m_thread.SendToParent(MSGQ_MediumProgressInfo(m_thread.id(), data));
}

void iAQMW_ThreadHost::SendFileError(const XGEN_TaskMessageData& data, int32_t errorClass)
{
    m_thread.SendToParent(MSGQ_FileError(m_thread.id(), data, errorClass));
}

void iAQMW_ThreadHost::PostStatusUpdate(uint64_t bytes) { m_thread.PostStatusUpdate(bytes); }

int32_t iAQMW_ThreadHost::ReportStatistics(SEQM_IOStatistics& statistics)
{
    return m_thread.AQMW_MediumThread::ReportStatistics(statistics);
}
