#pragma once
// A thread with a mailbox, an optional periodic timer and a table of
// callbacks. It sleeps until a message or a timer expiry comes and hands
// each message to every callback registered for its type, in registration
// order, until one returns false; a false result, the terminate message or
// an OnTimer answering false ends the loop. Derived threads register their
// callbacks before Start. Debugger lines go to the debugger channel.
#include <cstdint>
#include <list>
#include <memory>

#include "LTHR/LTHR_PeriodicTimer.h"
#include "LTHR/LTHR_ThreadBase.h"
#include "MTHR/MTHR_CallbackBase.h"
#include "MTHR/MTHR_MessageBase.h"
#include "MTHR/MTHR_MessageQueue.h"

class MTHR_ThreadBase : public LTHR_ThreadBase {
public:
    // Type id -1: ends the loop of the thread it is posted to.
    class TerminateMessage : public MTHR_MessageBase {
    public:
        TerminateMessage();
        explicit TerminateMessage(DWORD senderThreadId);
        int32_t TypeId() const override;
        RWWString Name() const override;
        MTHR_MessageBase* Clone() const override;
    };

    // How the loop ended when an exception ended it.
    enum UnhandledExceptionKind {
        kBadAlloc = 1,
        kComnException = 2,
        kToolsException = 3,
        kUnknownException = 5,
    };

    // The parent mailbox is shared; mode 1 leaves the thread's creation to Start.
    MTHR_ThreadBase(const MTHR_MessageQueue& parentMailbox, const RWWString& name, int creationMode);
    ~MTHR_ThreadBase() override;

    // Appends a copy of the callback; the caller keeps its own.
    void RegisterCallback(const MTHR_CallbackBase& callback);
    // Posts a copy to this thread's mailbox (from any thread).
    void Post(const MTHR_MessageBase& message);
    // Posts a copy to the parent's mailbox.
    void PostToParent(const MTHR_MessageBase& message);
    bool HasMessage(int32_t typeId) const;

    // Creates the timer on first use and sets it periodic (first expiry
    // after one period); again, re-arms it with the new period.
    bool StartTimer(DWORD milliseconds);
    void StopTimer();
    bool IsTimerRunning() const { return m_timerRunning; }

    RWWString GetName() const { return m_name; }
    // The mailbox children of this thread take as their parent mailbox.
    const MTHR_MessageQueue& GetMailbox() const { return m_mailbox; }

    // Posts the terminate message and waits until the thread has ended;
    // answers the wait's result. A thread that was never started (or whose
    // start failed) is not waited for: WAIT_FAILED at once. Never call it
    // from the thread itself.
    DWORD Terminate();

protected:
    // Registers the terminate callback, after those of derived threads.
    int Initialize() override;
    // The message loop: 0 when it ended normally, -1 after an exception.
    int Run() override;
    int Finalize() override;

    // Takes the oldest message out of the own mailbox.
    virtual bool GetMessage(std::unique_ptr<MTHR_MessageBase>& message);
    // On each timer expiry; false ends the loop.
    virtual bool OnTimer();
    // After an exception ended the loop. 1 leaves the first-exception flag
    // alone; 2 ends the process with exit code 1.
    virtual int OnUnhandledException(int kind);
    // Clears the first-exception flag (a second call is a failed assertion).
    // An exception that escapes it is classified and answered as one that
    // ended the loop (OnUnhandledException), but the clean-up does not run
    // again: the thread ends, and the process only when that answer is 2.
    virtual void ClearFirstUnhandledException();
    bool IsFirstUnhandledException() const { return m_isFirstUnhandledException; }
    // The code of the COMN_Exception that ended the loop (or escaped its
    // clean-up); 0 when the last such exception was of another kind.
    int32_t GetUnhandledExceptionCode() const { return m_unhandledCode; }

    // A line to the debugger channel.
    void DebugLine(const RWWString& text) const;

private:
    bool OnTerminate(TerminateMessage* message);
    // Hands the message to its callbacks; false when one ended the loop.
    bool Dispatch(MTHR_MessageBase& message);
    RWWString ThreadText() const;
    // Inside a handler: the kind of the exception being handled, with its
    // debugger line; keeps its code.
    int TakeException();
    // ClearFirstUnhandledException, answering the disposition of an
    // exception that escapes it (0 when none did).
    int CleanUpAfterUnhandledException();

    std::list<std::unique_ptr<MTHR_CallbackBase>> m_callbacks;
    RWWString m_name;
    MTHR_MessageQueue m_parentMailbox;
    MTHR_MessageQueue m_mailbox;
    LTHR_PeriodicTimer m_timer;
    bool m_timerRunning;
    bool m_isFirstUnhandledException;
    int32_t m_unhandledCode = 0;
};
