#pragma once
// A Win32 thread, created suspended and started with a hand-shake: Start
// returns once the new thread has run OnThreadStarted. The body runs
// Initialize, Run and Finalize, stopping at the first non-zero result,
// which becomes the thread's exit code. The object must outlive its
// thread; destroying it only closes the handle.
#include "LTHR/LTHR_SynchObject.h"

class LTHR_ThreadStartRecord;

class LTHR_ThreadBase : public LTHR_SynchObject {
public:
    // Creation mode 1 leaves the creation to Start; any other mode creates
    // the (suspended) thread at once, and a failure there is silent.
    LTHR_ThreadBase(int creationMode, DWORD parameter);
    ~LTHR_ThreadBase() override;
    LTHR_ThreadBase(const LTHR_ThreadBase&) = delete;
    LTHR_ThreadBase& operator=(const LTHR_ThreadBase&) = delete;

    HANDLE GetHandle() const override { return m_handle; }
    bool IsValid() const override;

    // Creates the thread suspended: 0, or -1 when it cannot be created.
    int Create(DWORD parameter);
    // Creates the thread when there is none (a thread created earlier keeps
    // its parameter), resumes it and waits until it has started: 0, or -1
    // when it cannot be created, had been suspended more than once, or was
    // started before.
    int Start(DWORD parameter);
    // The previous suspend count, or (DWORD)-1.
    DWORD Resume();
    void CloseThreadHandle();

    // 0 until the thread has been created.
    DWORD GetThreadId() const { return m_threadId; }
    DWORD GetParameter() const { return m_parameter; }
    // Whether Start has succeeded, so that the thread runs or has run.
    bool IsStarted() const { return m_started; }

protected:
    // In the new thread, before the starter is released; must return.
    virtual void OnThreadStarted();
    virtual int Initialize();
    virtual int Run() = 0;
    virtual int Finalize();
    // In the new thread, when an exception leaves the body; the exception
    // then goes on to the crash report.
    virtual void OnThreadException();
    virtual int RunThread();

private:
    friend unsigned LTHR_ThreadProc(void* startRecord);

    DWORD m_parameter;
    DWORD m_threadId;
    HANDLE m_handle;
    LTHR_ThreadStartRecord* m_startRecord;
    bool m_started;
};

// The routine of every thread: runs the start record's thread object.
unsigned LTHR_ThreadProc(void* startRecord);
