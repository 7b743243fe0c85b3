/*
 * Completes a thread's notifications when the scope ends, either by an explicit Commit or by the
 * destructor, which turns any exception into a log line.
 */
#include "TNOT/TNOT_NotificationAccumulatorForThread.h"

#include <exception>

#include "COMN/COMN_Exception.h"
#include "LCMN/LCMN_DebugLog.h"
#include "TNOT/TNOT_Diagnostics.h"
#include "diag/DIAG_LogMessage.h"
#include "rwtools/RWWString.h"

namespace {

const wchar_t kFile[] = L"TNOT_NotificationAccumulatorForThread";

void LogFailedCompletion(const std::wstring& what)
{
    DIAG_LogMessage error('E', nullptr, kFile, __LINE__);
    error.stream() << L"Completing the thread's notifications failed: " << what;
    error.log();
}

}  // namespace

TNOT_NotificationAccumulatorForThread::TNOT_NotificationAccumulatorForThread() : DBIF_DBTXManagerForThread(true) {}

TNOT_NotificationAccumulatorForThread::~TNOT_NotificationAccumulatorForThread()
{
    // An exception may not leave a destructor: the failure is logged and
    // the base still gives the connection back.
    try {
        // Within the destructor this virtual call reaches this class's Commit, never one of a
        // class derived from it.
        Commit();
    } catch (const COMN_Exception& error) {
        LogFailedCompletion(std::wstring(L"error ") + std::to_wstring(error.GetCode()) + L": " + error.GetText());
    } catch (const std::exception& error) {
        LogFailedCompletion(RWWString(error.what(), RWWString::multiByte).std());
    } catch (...) {
        LogFailedCompletion(L"an unknown exception");
    }
}

void TNOT_NotificationAccumulatorForThread::Commit()
{
    // After a completed explicit Commit, the destructor's call ends here.
    if (IsBorrowed() || IsCommitted()) {
        return;
    }
    LCMN_DEBUG_LOG(TNOT_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                   L"completing the thread's notifications");
    // Must come before the commit, or the work left open would be committed with it.
    Rollback();
    // The qualified name calls the base; an unqualified call would recurse.
    DBIF_DBTXManagerForThread::Commit();
}
