#pragma once
// The medium thread as the host of its work (iAQMW_MediumHost): messages go
// to its service as the medium thread's messages, byte counts as status
// updates, statistics through the thread's soft-error judgement.
#include <functional>

#include "private/iAQMW_MediumHost.h"

class AQMW_MediumThread;

class iAQMW_ThreadHost : public iAQMW_MediumHost {
public:
    // confirmAbort: the thread's own confirmation (sent once).
    iAQMW_ThreadHost(AQMW_MediumThread& thread, std::function<void()> confirmAbort);

    uint32_t HostThreadId() override;
    bool IsAbortPending() override;
    bool IsAbortConfirmed() override;
    void ConfirmAbort() override;
    void SendMediumMessage(const XGEN_TaskMessageData& data, bool abortTask) override;
    void SendProgressInfo(const XGEN_TaskMessageData& data) override;
    void SendFileError(const XGEN_TaskMessageData& data, int32_t errorClass) override;
    void PostStatusUpdate(uint64_t bytes) override;
    int32_t ReportStatistics(SEQM_IOStatistics& statistics) override;

private:
    AQMW_MediumThread& m_thread;
    std::function<void()> m_confirmAbort;
};
