/*
 * Runs a thread's message loop: Run waits on the mailbox and, once created, the timer, then passes
 * control to OnTimer or Dispatch, whose false result ends the loop. Other threads reach it through
 * the mailbox, by Post or Terminate. An exception that leaves a callback, OnTimer or the wait ends
 * the loop as well; TakeException turns it into a kind, and OnUnhandledException decides what
 * follows. The callback list has no lock, so it must be filled before the loop starts or from the
 * thread itself.
 */
#include "MTHR/MTHR_ThreadBase.h"

#include <new>
#include <sstream>
#include <string>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_new.h"
#include "LCMN/LCMN_Assert.h"
#include "LCMN/LCMN_ExceptionInfo.h"
#include "LCMN/LCMN_ProcessFunctions.h"
#include "LTHR/LTHR_EventCollection.h"
#include "LTHR/LTHR_Functions.h"
#include "MTHR/MTHR_Messages.h"
#include "MTHR/MTHR_ThreadCallback.h"
#include "rwtools/RWxmsg.h"
#include "win32/Win32Debug.h"
#include "win32/Win32Wait.h"

namespace {

const wchar_t kSourceFile[] = L"MTHR_ThreadBase";

// Allocated once and never deleted, so the name stays usable even while static objects are
// destroyed at process exit.
const RWWString& TerminateMessageName()
{
    static const RWWString* name = new RWWString(L"MTHR_ThreadBase Terminate Message");
    return *name;
}

RWWString Decimal(long long value) { return RWWString(std::to_wstring(value)); }

RWWString Narrow(const char* text) { return RWWString(text != nullptr ? text : "", RWWString::multiByte); }

}  // namespace

MTHR_ThreadBase::TerminateMessage::TerminateMessage() = default;

MTHR_ThreadBase::TerminateMessage::TerminateMessage(DWORD senderThreadId) : MTHR_MessageBase(senderThreadId) {}

int32_t MTHR_ThreadBase::TerminateMessage::TypeId() const { return -1; }

RWWString MTHR_ThreadBase::TerminateMessage::Name() const { return TerminateMessageName(); }

MTHR_MessageBase* MTHR_ThreadBase::TerminateMessage::Clone() const
{
    return new ("MTHR_ThreadBase", 108) TerminateMessage(*this);
}

MTHR_ThreadBase::MTHR_ThreadBase(const MTHR_MessageQueue& parentMailbox, const RWWString& name, int creationMode)
    : LTHR_ThreadBase(creationMode, 0),
      m_name(name),
      m_parentMailbox(parentMailbox),
      m_timerRunning(false),
      m_isFirstUnhandledException(true)
{
}

MTHR_ThreadBase::~MTHR_ThreadBase()
{
    if (m_timerRunning) {
        StopTimer();
    }
}

void MTHR_ThreadBase::RegisterCallback(const MTHR_CallbackBase& callback)
{
    m_callbacks.emplace_back(callback.Clone());
}

void MTHR_ThreadBase::Post(const MTHR_MessageBase& message) { m_mailbox.Post(message); }

void MTHR_ThreadBase::PostToParent(const MTHR_MessageBase& message) { m_parentMailbox.Post(message); }

bool MTHR_ThreadBase::HasMessage(int32_t typeId) const { return m_mailbox.Contains(typeId); }

bool MTHR_ThreadBase::StartTimer(DWORD milliseconds)
{
    if (!m_timer.IsValid()) {
        m_timer.Create();
    }
    m_timerRunning = true;
    return m_timer.SetPeriodic(static_cast<LONG>(milliseconds));
}

void MTHR_ThreadBase::StopTimer()
{
    m_timer.Cancel();
    m_timerRunning = false;
}

DWORD MTHR_ThreadBase::Terminate()
{
    if (!IsStarted()) {
        // Nothing runs that could take the message and end.
        SetLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    // The message queues behind those already posted, so they are handled first unless one of them
    // ends the loop. It carries the caller's thread id as its sender.
    Post(TerminateMessage(LTHR_GetCurrentThreadId()));
    return WaitForSingleObject(GetHandle(), INFINITE);
}

// An override should call this one or register its own handler for type -1. With no handler,
// Dispatch answers true for the terminate message, the loop goes on, and Terminate keeps waiting.
int MTHR_ThreadBase::Initialize()
{
    RegisterCallback(MTHR_ThreadCallback<MTHR_ThreadBase, TerminateMessage>(&MTHR_ThreadBase::OnTerminate, L"callback"));
    return 0;
}

int MTHR_ThreadBase::Finalize() { return 0; }

// The false result passes through Dispatch to Run and ends the loop normally, with result 0.
bool MTHR_ThreadBase::OnTerminate(TerminateMessage*) { return false; }

bool MTHR_ThreadBase::GetMessage(std::unique_ptr<MTHR_MessageBase>& message) { return m_mailbox.Get(message); }

bool MTHR_ThreadBase::OnTimer()
{
    DebugLine(L"Do nothing default timer callback invoked.");
    return true;
}

// The default answer 0 is neither 1 nor 2: Run still clears the first-exception flag and ends this
// thread with -1, but the process goes on.
int MTHR_ThreadBase::OnUnhandledException(int)
{
    DebugLine(L"Unhandled exception");
    return 0;
}

void MTHR_ThreadBase::ClearFirstUnhandledException()
{
    if (!m_isFirstUnhandledException) {
        LCMN_AssertionFailed(L"m_isFirstUnhandledException", kSourceFile, 637);
    }
    m_isFirstUnhandledException = false;
}

void MTHR_ThreadBase::DebugLine(const RWWString& text) const
{
    OutputDebugStringW((text + L"\n").data());
}

RWWString MTHR_ThreadBase::ThreadText() const
{
    return m_name + L" thread: " + Decimal(GetThreadId());
}

// Walks the list once, comparing type ids. With callbacks registered for types 5, -1 and 5, a
// message of type 5 goes to the first and then the third; if the first returns false, the third is
// skipped and the loop ends. A message without a callback is only logged and does not end the
// loop.
bool MTHR_ThreadBase::Dispatch(MTHR_MessageBase& message)
{
    int32_t typeId = message.TypeId();
    auto next = [&](std::list<std::unique_ptr<MTHR_CallbackBase>>::iterator from) {
        while (from != m_callbacks.end() && (*from)->MessageTypeId() != typeId) {
            ++from;
        }
        return from;
    };
    auto callback = next(m_callbacks.begin());
    if (callback == m_callbacks.end()) {
        DebugLine(L"No callback registered.");
        return true;
    }
    bool goOn = true;
    while (goOn && callback != m_callbacks.end()) {
        MTHR_CallbackBase& handler = **callback;
        // Built before the call, so that both handlers below can name the callback and the
        // message.
        RWWString where = L"callback function " + handler.GetName() + L" for message type " + message.Name() +
                          L"(=" + Decimal(typeId) + L") in " + ThreadText();
        try {
            goOn = handler.Invoke(this, &message);
        } catch (const COMN_Exception& e) {
            DebugLine(L"COMN_Exception thrown by " + where + L" -- " + e.GetText());
            // Rethrown after logging, because Run's handler has to see the same exception to
            // classify it.
            throw;
        } catch (...) {
            DebugLine(L"Unknown exception thrown by " + where);
            throw;
        }
        // The next match is looked up only after the handler has returned. A callback that the
        // handler itself registers for this type is therefore at the end of the list in time to
        // get the same message.
        callback = next(++callback);
    }
    return goOn;
}

// Rethrows the exception being handled and sorts it by its type. Call it only inside a catch
// block: without a current exception, the bare throw ends the process through std::terminate.
int MTHR_ThreadBase::TakeException()
{
    // Reset first, so that an exception of another kind does not leave the code of an earlier
    // COMN_Exception behind.
    m_unhandledCode = 0;
    try {
        throw;
    } catch (const std::bad_alloc& e) {
        DebugLine(L"caught bad_alloc exception: " + Narrow(e.what()));
        return kBadAlloc;
    } catch (const COMN_Exception& e) {
        DebugLine(e.GetText());
        m_unhandledCode = e.GetCode();
        return kComnException;
    } catch (const RWxmsg& e) {
        DebugLine(L"caught Rogue Wave exception: " + Narrow(e.why()));
        return kToolsException;
    } catch (...) {
        std::wostringstream details;
        LCMN_ExceptionInfo(LCMN_GetCurrentExceptionPointers()).WriteDetails(details);
        DebugLine(RWWString(details.str()));
        DebugLine(L"Caught unknown/mystery exception.");
        return kUnknownException;
    }
}

// A failure here overwrites the stored exception code, which from then on describes the clean-up's
// exception and not the one that ended the loop. OnUnhandledException is thus asked a second time,
// and Run acts on that answer only when it is 2.
int MTHR_ThreadBase::CleanUpAfterUnhandledException()
{
    int kind = 0;
    try {
        ClearFirstUnhandledException();
        return 0;
    } catch (...) {
        kind = TakeException();
    }
    // The thread ends all the same; the clean-up is not run again. Only a
    // kind whose own answer is to end the process ends it.
    DebugLine(L"The clean-up after an unhandled exception failed too in " + ThreadText());
    return OnUnhandledException(kind);
}

int MTHR_ThreadBase::Run()
{
    // Stays 0 when the loop ends normally; the exception kinds are all non-zero, so this value
    // alone tells the two endings apart.
    int kind = 0;
    try {
        LTHR_EventCollection events(16);
        bool goOn = true;
        while (goOn) {
            // The mailbox comes first: when both are signalled the message
            // is handled first and the expiry waits.
            events.Clear();
            events.Add(&m_mailbox);
            // Checked again in each round, so a timer that a callback creates joins the very next
            // wait.
            if (m_timer.IsValid()) {
                events.Add(&m_timer);
            }
            LTHR_SynchObject* signalled = nullptr;
            DWORD result = events.waitForOne(signalled, INFINITE, false, false);
            if (result != 0) {
                RWWString text = L"eventCollection.waitForOne() returned error code " + Decimal(result) + L" for " +
                                 ThreadText();
                throw COMN_Exception(MTHR_MSG_WAIT_FAILED, text.data(), kSourceFile, 488);
            }
            if (signalled->GetHandle() == m_timer.GetHandle()) {
                goOn = OnTimer();
                // Skips the mailbox for this round; a message that came meanwhile is found by the
                // next wait.
                continue;
            }
            if (signalled->GetHandle() != m_mailbox.GetHandle()) {
                RWWString text = L"Signalled object does not match timer or mailbox for " + ThreadText();
                throw COMN_Exception(MTHR_MSG_UNKNOWN_SIGNAL, text.data(), kSourceFile, 506);
            }
            std::unique_ptr<MTHR_MessageBase> message;
            // The mailbox was signalled, so finding nothing counts as an error. An override of
            // GetMessage that answers false therefore ends the loop with this exception.
            if (!GetMessage(message)) {
                RWWString text = L"Message queue signalled when empty for " + ThreadText();
                throw COMN_Exception(MTHR_MSG_EMPTY_QUEUE_SIGNALLED, text.data(), kSourceFile, 518);
            }
            goOn = Dispatch(*message);
        }
    } catch (...) {
        kind = TakeException();
    }
    int result = 0;
    if (kind != 0) {
        int answer = OnUnhandledException(kind);
        // Answer 1 skips the clean-up and leaves the flag set; other answers, 2 included, run it
        // first. For example, when the first answer is 0 but the clean-up throws and its exception
        // is answered with 2, the answer becomes 2 and the process ends.
        if (answer != 1 && CleanUpAfterUnhandledException() == 2) {
            answer = 2;
        }
        if (answer == 2) {
            DebugLine(L"Unhandled exception: exiting process");
            LCMN_TerminateProcess(1);
        }
        result = -1;
    }
    DebugLine(L"Exiting " + m_name + L" thread: " + Decimal(GetThreadId()));
    return result;
}
