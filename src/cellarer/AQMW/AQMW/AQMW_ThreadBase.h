#pragma once
// The base of every worker thread of the archive program (task manager,
// media-pool reporter, service and medium threads): a message thread whose
// work begins with MSGQ_ThreadStarted in its own mailbox, which Stop ends
// after MSGQ_ThreadFinished, whose timer ticks arrive as MSGQ_TimerEvent,
// and which anyone may ask to abort with MSGQ_AbortRequest. A thread talks
// upward only by posting into its parent's mailbox.
//
// An exception that escapes a handler ends the thread after its clean-up
// (ClearFirstUnhandledException) when it is a memory, COMN_Exception or
// tools-library exception; any other kind ends the process with exit code 1.
#include <cstdint>

#include "COMN/COMN_Guid.h"
#include "MTHR/MTHR_MessageQueue.h"
#include "MTHR/MTHR_ThreadBase.h"
#include "XGEN/XGEN_TaskMessageData.h"
#include "rwtools/RWWString.h"

class MSGQ_ThreadFinished;

class AQMW_ThreadBase : public MTHR_ThreadBase {
public:
    // Creation mode 1 leaves the thread's creation to Start; mode 0 creates
    // it suspended at once, so that its id is known before Start.
    AQMW_ThreadBase(const MTHR_MessageQueue& parentMailbox, const RWWString& name, int creationMode);
    ~AQMW_ThreadBase() override;

    // On the creator's thread: runs the thread and queues MSGQ_ThreadStarted
    // behind whatever waits in its mailbox. False (logged, nothing queued)
    // when the thread cannot be created or was started before.
    bool Start();
    // On the owner's thread, never the thread's own: queues
    // MSGQ_ThreadFinished and the terminate message and waits until the
    // thread has ended (at once when it never ran). Delete the object after.
    void Stop();
    // From any thread: queues an abort request with the reason.
    void SendAbortRequest(const XGEN_TaskMessageData& reason);

    // Whether an abort request waits in the own mailbox; it stays there.
    virtual bool IsAbortPending();
    // Posts a copy of the message into the parent mailbox.
    virtual void SendToParent(const MTHR_MessageBase& message);

    DWORD id() const { return GetThreadId(); }

protected:
    // Posts a copy of a task message to the parent stamped with the object
    // (kind 2 and the id); the caller's message is not changed. A message
    // that carries no task message goes unchanged.
    void SendTaskMessageToParent(const COMN_Guid& objectId, const MTHR_MessageBase& message);

    // Queues MSGQ_TimerEvent into the own mailbox.
    bool OnTimer() override;
    int OnUnhandledException(int kind) override;
    // Logs the clean-up and clears the flag; derived threads tell their
    // parent first and then call this.
    void ClearFirstUnhandledException() override;

private:
    bool OnThreadFinished(MSGQ_ThreadFinished* message);
};
