#pragma once
// The media-pool reporting thread: keeps the operator console informed of
// the media pools the program can archive to. Each period it asks the
// medium factories whether the pool list changed (waiting briefly for a
// change notification) and, when it did, sends the whole list as a
// dynamic-parameter update through the frame. It takes part in no task.
#include "AQMW/AQMW_ThreadBase.h"

class MSGQ_ThreadStarted;
class MSGQ_TimerEvent;
class XQMW_Application;

class AQMW_ArchiveServerThread : public AQMW_ThreadBase {
public:
    static constexpr DWORD kPollPeriodMs = 5000;
    // How long a poll waits for the factories' change notification.
    static constexpr DWORD kChangeWaitMs = 50;

    AQMW_ArchiveServerThread(const MTHR_MessageQueue& mainMailbox, XQMW_Application& application,
                             DWORD pollPeriodMs = kPollPeriodMs);
    ~AQMW_ArchiveServerThread() override;

protected:
    // Every exception that escapes a handler ends the process.
    int OnUnhandledException(int kind) override;

private:
    bool OnThreadStarted(MSGQ_ThreadStarted* message);
    bool OnTimerEvent(MSGQ_TimerEvent* message);

    XQMW_Application& m_application;
    DWORD m_pollPeriodMs;
};
