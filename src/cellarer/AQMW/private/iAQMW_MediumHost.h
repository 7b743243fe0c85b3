#pragma once
// What the work of a medium thread needs of its thread: the abort test and
// its confirmation, and the messages to its service. The medium threads
// answer it for their work objects; tests answer it with a recorder, so the
// work runs against real media without a thread.
#include <cstdint>

class SEQM_IOStatistics;
class XGEN_TaskMessageData;

class iAQMW_MediumHost {
public:
    // File-error classes of the service's budgets.
    enum { kFileWarning = 1, kFileError = 2 };

    virtual ~iAQMW_MediumHost() = default;
    // The thread's id, as log lines show it.
    virtual uint32_t HostThreadId() = 0;
    // An abort request waits in the thread's mailbox.
    virtual bool IsAbortPending() = 0;
    virtual bool IsAbortConfirmed() = 0;
    // Confirms the abort to the service, once.
    virtual void ConfirmAbort() = 0;
    virtual void SendMediumMessage(const XGEN_TaskMessageData& data, bool abortTask) = 0;
    virtual void SendProgressInfo(const XGEN_TaskMessageData& data) = 0;
    virtual void SendFileError(const XGEN_TaskMessageData& data, int32_t errorClass) = 0;
    // Bytes processed since the last update.
    virtual void PostStatusUpdate(uint64_t bytes) = 0;
    // The soft-error judgement of a pass (0, 1 or 2), recorded in the catalogue.
    virtual int32_t ReportStatistics(SEQM_IOStatistics& statistics) = 0;
};

// Confirms a pending abort that is not confirmed yet; answers whether the
// abort is confirmed now.
bool iAQMW_ConfirmPendingAbort(iAQMW_MediumHost& host);
