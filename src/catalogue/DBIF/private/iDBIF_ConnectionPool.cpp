#include "private/iDBIF_ConnectionPool.h"

#include <soci/soci.h>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Win32Exception.h"
#include "DBIF/DBIF_DBConnectionWatchThread.h"
#include "DBIF/DBIF_Diagnostics.h"
#include "DBIF/DBIF_Messages.h"
#include "DBIF/DBIF_UnRecoverableDBException.h"
#include "LCMN/LCMN_DebugLog.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iDBIF_Settings.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Sync.h"
#include "win32/Win32Wait.h"

namespace {

const wchar_t kFile[] = L"DBIF_DBConnection";

void Debug(const wchar_t* text, long long number = -1)
{
    LCMN_DEBUG_LOG(DBIF_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                   text << (number >= 0 ? std::to_wstring(number) : std::wstring()));
}

void Error(const std::wstring& text)
{
    DIAG_LogMessage line('E', nullptr, kFile, __LINE__);
    line.stream() << text;
    line.log();
}

}  // namespace

iDBIF_ConnectionPool& iDBIF_ConnectionPool::Instance()
{
    // Never destroyed: connections may be given back from static destructors.
    static iDBIF_ConnectionPool* pool = new iDBIF_ConnectionPool();
    return *pool;
}

void iDBIF_ConnectionPool::Enter()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    Debug(L"Entering Critical Section of Constructor");
    if (m_instances == 0) {
        Debug(L"First Instance of DBIF_DBConnection");
        DWORD maximum = iDBIF_Settings::MaximumConnectionCount();
        if (maximum == 0 || maximum > 0x7FFFFFFF) {
            Error(L"The maximum per process database connection count of " + std::to_wstring(maximum) +
                  L" is not useable, reset MaximumConnectionCount in the registry");
            throw DBIF_UnRecoverableDBException(DBIF_MSG_UNHANDLED_ERROR,
                                                L"unable to set the maximum per process database connection limit",
                                                DBIF_DBException::kNoFileContext, 0);
        }
        Debug(L"Maximum Connection Count is: ", maximum);
        HANDLE semaphore = CreateSemaphoreW(nullptr, static_cast<LONG>(maximum), static_cast<LONG>(maximum), nullptr);
        if (semaphore == nullptr) {
            DWORD error = GetLastError();
            Error(L"could not create a semaphore to manage access to the database");
            throw COMN_Win32Exception(static_cast<int32_t>(error), L"", kFile, __LINE__);
        }
        if (!DBIF_DBConnectionWatchThread::Instance().EnsureStarted()) {
            CloseHandle(semaphore);
            Error(L"Could not start the watch thread for monitoring connection acquisitions");
            throw COMN_Exception(DBIF_MSG_WATCHDOG_NOT_STARTED,
                                 L"Could not start the watch thread for monitoring connection acquisitions", kFile,
                                 __LINE__);
        }
        m_semaphore = semaphore;
        m_maximum = maximum;
    }
    ++m_instances;
    m_peak = std::max(m_peak, m_instances);
}

void iDBIF_ConnectionPool::WaitForSlot()
{
    HANDLE semaphore = nullptr;
    DWORD maximum = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        semaphore = m_semaphore;
        maximum = m_maximum;
    }
    DWORD waited = WaitForSingleObject(semaphore, 0);
    if (waited == WAIT_TIMEOUT) {
        // None is free. A thread that holds them all would wait for itself.
        const DWORD held = HeldByThisThread();
        if (held >= maximum) {
            RaiseNoFreeConnection(L"this thread holds all " + std::to_wstring(held) +
                                  L" connections of the process and asks for one more");
        }
        DWORD timeout = iDBIF_Settings::ConnectionAcquisitionTimeOut();
        // 0 lets the watchdog wait for ever, never a taker for a slot.
        timeout = timeout != 0 ? timeout : iDBIF_Settings::kDefaultConnectionAcquisitionTimeOut;
        waited = WaitForSingleObject(semaphore, timeout);
        if (waited == WAIT_TIMEOUT) {
            RaiseNoFreeConnection(L"none of the " + std::to_wstring(maximum) + L" connections of the process (" +
                                  std::to_wstring(held) + L" of them held by this thread) came free within " +
                                  std::to_wstring(timeout) + L" ms");
        }
    }
    if (waited != WAIT_OBJECT_0) {
        DWORD error = GetLastError();
        Error(L"Waiting on a semaphore has failed");
        throw COMN_Win32Exception(static_cast<int32_t>(error), L"", kFile, __LINE__);
    }
}

DWORD iDBIF_ConnectionPool::HeldByThisThread()
{
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    DWORD held = 0;
    for (const auto& entry : m_cache) {
        held += entry->inUse && entry->taker == self ? 1 : 0;
    }
    return held;
}

void iDBIF_ConnectionPool::RaiseNoFreeConnection(const std::wstring& why)
{
    const std::wstring text =
        L"No database connection came free: " + why + L"; raise MaximumConnectionCount in the registry";
    Error(text);
    throw DBIF_UnRecoverableDBException(DBIF_MSG_NO_FREE_CONNECTION, text.c_str(), DBIF_DBException::kNoFileContext, 0);
}

int iDBIF_ConnectionPool::Claim(uint64_t owner, bool& reused)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // An idle session of the database, else an entry of none (its session
    // was closed), else a new entry.
    size_t index = m_cache.size();
    for (uint64_t wanted : {owner, uint64_t(0)}) {
        for (size_t i = 0; index == m_cache.size() && i < m_cache.size(); ++i) {
            if (!m_cache[i]->inUse && m_cache[i]->owner == wanted) {
                index = i;
            }
        }
    }
    if (index == m_cache.size()) {
        m_cache.push_back(std::make_unique<iDBIF_PoolEntry>());
    }
    iDBIF_PoolEntry& entry = *m_cache[index];
    entry.inUse = true;
    entry.taker = std::this_thread::get_id();
    entry.owner = owner;
    reused = entry.session != nullptr;
    return static_cast<int>(index);
}

iDBIF_PoolEntry& iDBIF_ConnectionPool::Entry(int index)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return *m_cache.at(static_cast<size_t>(index));
}

void iDBIF_ConnectionPool::Free(int index)
{
    std::vector<std::unique_ptr<soci::session>> closing;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        iDBIF_PoolEntry& entry = *m_cache.at(static_cast<size_t>(index));
        entry.inUse = false;
        if (entry.linkLost) {
            // A link lost is mostly the server's doing (a restart, sessions
            // ended): the idle sessions of the database went with it, and
            // each would fail its next taker once more.
            for (auto& other : m_cache) {
                if (!other->inUse && other->owner == entry.owner && other->session != nullptr) {
                    closing.push_back(other->TakeSession());
                    other->linkLost = false;
                    other->transactionOpen = false;
                }
            }
        }
    }
    if (!closing.empty()) {
        Debug(L"A connection that lost its link was closed, with the idle ones of its database");
    }
    CloseSessions(closing);
}

void iDBIF_ConnectionPool::Forget(uint64_t owner)
{
    std::vector<std::unique_ptr<soci::session>> closing;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        for (auto& entry : m_cache) {
            if (entry->owner == owner && !entry->inUse) {
                closing.push_back(entry->TakeSession());
                entry->owner = 0;
                entry->transactionOpen = false;
                entry->linkLost = false;
            }
        }
    }
    CloseSessions(closing);
}

void iDBIF_ConnectionPool::CloseSessions(std::vector<std::unique_ptr<soci::session>>& sessions)
{
    for (auto& session : sessions) {
        try {
            if (session != nullptr) {
                session->close();
            }
        } catch (...) {
            // Closing a session that cannot reach its server fails harmlessly.
        }
    }
}

void iDBIF_ConnectionPool::Leave(bool releaseSlot)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (releaseSlot && !ReleaseSemaphore(m_semaphore, 1, nullptr)) {
        Error(L"ReleaseSempahore Failed");
    }
    if (--m_instances == 0) {
        Debug(L"The last instance of DBIF_DBConnection is being cleaned");
        if (!CloseHandle(m_semaphore)) {
            Error(L"CloseHandle Failed in class DBIF_DBConnection");
        }
        m_semaphore = nullptr;
    }
}

int iDBIF_ConnectionPool::InstanceCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_instances;
}

int iDBIF_ConnectionPool::PeakCount()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_peak;
}

size_t iDBIF_ConnectionPool::CacheSize()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_cache.size();
}
