/*
 * Creates a Win32 thread and hands it its object through a start record on the heap. Create makes
 * the thread suspended; Start resumes it and blocks on the record's event. LTHR_ThreadProc stores
 * the parameter and id, calls OnThreadStarted and sets the event, after which Start deletes the
 * record while the thread goes on into RunThread.
 */
#include "LTHR/LTHR_ThreadBase.h"

#include "LTHR/LTHR_Functions.h"
#include "LTHR/LTHR_ThreadStartRecord.h"
#include "win32/Win32Process.h"
#include "win32/Win32Thread.h"
#include "win32/Win32Wait.h"

unsigned LTHR_ThreadProc(void* startRecord)
{
    auto* record = static_cast<LTHR_ThreadStartRecord*>(startRecord);
    // Copied out of the record, because the calls after the event is set, and the handler below,
    // must not touch the record.
    LTHR_ThreadBase* thread = record->thread;
    try {
        thread->m_parameter = record->parameter;
        thread->m_threadId = GetCurrentThreadId();
        thread->OnThreadStarted();
        record->started.Set();  // the starter frees the record from here on
        return static_cast<unsigned>(thread->RunThread());
    } catch (...) {
        thread->OnThreadException();
        throw;
    }
}

LTHR_ThreadBase::LTHR_ThreadBase(int creationMode, DWORD parameter)
    : m_parameter(0), m_threadId(0), m_handle(INVALID_HANDLE_VALUE), m_startRecord(nullptr), m_started(false)
{
    if (creationMode != 1) {
        Create(parameter);
    }
}

LTHR_ThreadBase::~LTHR_ThreadBase()
{
    CloseThreadHandle();
    // Null after a completed hand-shake; otherwise the record still belongs to this object.
    delete m_startRecord;
}

bool LTHR_ThreadBase::IsValid() const { return LTHR_IsValidHandle(m_handle); }

int LTHR_ThreadBase::Create(DWORD parameter)
{
    delete m_startRecord;
    m_startRecord = new LTHR_ThreadStartRecord(this, parameter);
    unsigned id = 0;
    uintptr_t handle = _beginthreadex(nullptr, 0, &LTHR_ThreadProc, m_startRecord, CREATE_SUSPENDED, &id);
    // _beginthreadex reports failure as 0, not as -1 like _beginthread; m_handle is then left as
    // it was.
    if (handle == 0) {
        return -1;
    }
    m_handle = reinterpret_cast<HANDLE>(handle);
    m_threadId = id;
    return 0;
}

int LTHR_ThreadBase::Start(DWORD parameter)
{
    if (!IsValid()) {
        int created = Create(parameter);
        if (created != 0) {
            return created;
        }
    }
    if (m_startRecord == nullptr) {
        return -1;  // started before: there is nothing to hand over
    }
    // ResumeThread gives the previous suspend count. A fresh thread gives 1 and now runs; 2 means
    // it is still suspended, so the wait below would not end. The failure value (DWORD)-1 is
    // unsigned and so also greater than 1.
    if (Resume() > 1) {
        return -1;
    }
    m_startRecord->started.Wait(INFINITE);
    delete m_startRecord;
    m_startRecord = nullptr;
    m_started = true;
    return 0;
}

DWORD LTHR_ThreadBase::Resume() { return ResumeThread(m_handle); }

void LTHR_ThreadBase::CloseThreadHandle()
{
    if (m_handle != INVALID_HANDLE_VALUE) {
        CloseHandle(m_handle);
        m_handle = INVALID_HANDLE_VALUE;
    }
}

void LTHR_ThreadBase::OnThreadStarted() {}

int LTHR_ThreadBase::Initialize() { return 0; }

int LTHR_ThreadBase::Finalize() { return 0; }

void LTHR_ThreadBase::OnThreadException() {}

// The plain sequence, without run states; LTHR_Thread replaces it with one that publishes them.
int LTHR_ThreadBase::RunThread()
{
    int result = Initialize();
    if (result != 0) {
        return result;
    }
    result = Run();
    if (result != 0) {
        return result;
    }
    return Finalize();
}
