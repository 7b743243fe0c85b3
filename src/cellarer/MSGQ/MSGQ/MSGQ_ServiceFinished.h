#pragma once
// A service thread is done with its task. Type id 14, "Service Thread
// Finished".
#include <cstdint>
#include <string>

#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class XTRM_JobTicket;

class MSGQ_ServiceFinished : public MSGQ_Message<MSGQ_ServiceFinished, MTHR_MessageBase, 14> {
public:
    static constexpr char kSourceFile[] = "MSGQ_ServiceFinished";

    MSGQ_ServiceFinished();
    MSGQ_ServiceFinished(DWORD senderThreadId, int32_t taskId, XTRM_JobTicket* jobTicket, bool success,
                         std::string summary = std::string());
    MSGQ_ServiceFinished(const MSGQ_ServiceFinished& other);
    MSGQ_ServiceFinished& operator=(const MSGQ_ServiceFinished&) = delete;
    ~MSGQ_ServiceFinished() override;

    static const RWWString& DisplayName();

    // The coordinator's task number.
    int32_t GetTaskId() const { return m_taskId; }
    // The task's ticket; its ownership moves to the receiver, which deletes it.
    XTRM_JobTicket* GetJobTicket() const { return m_jobTicket; }
    // The task succeeded.
    bool IsSuccess() const { return m_success; }
    // The task's summary for standard output (lines as UTF-8, without the
    // last line end), printed by the receiver after every line of the
    // task that came before; empty when there is none.
    const std::string& GetSummary() const { return m_summary; }

private:
    int32_t m_taskId = 0;
    XTRM_JobTicket* m_jobTicket = nullptr;
    bool m_success = false;
    std::string m_summary;
};
