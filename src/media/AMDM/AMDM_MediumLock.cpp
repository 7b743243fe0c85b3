/*
 * Lets one thread at a time use a medium, through a semaphore paired with the id of the thread
 * that took it. Lock waits and then stores the owner; Unlock, and the holder's Release, check that
 * owner first and do nothing on another thread. Release unmounts the medium before it unlocks, so
 * the next thread to get the lock does not meet a mount still being undone.
 */
#include "AMDM/AMDM_MediumLock.h"

#include "AMDM/AMDM_Medium.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_StreamOperators.h"
#include "diag/DIAG_Assert.h"
#include "private/iAMDM_Log.h"
#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Process.h"

namespace {
constexpr const wchar_t* kFile = L"AMDM_MediumLock";
}

AMDM_MediumLock::AMDM_MediumLock() { m_semaphore.Create(1, 1); }

void AMDM_MediumLock::Lock(uint32_t timeoutMs)
{
    const DWORD result = m_semaphore.Wait(timeoutMs, false);
    if (result == WAIT_TIMEOUT) {
        throw COMN_Exception(ARCH_MSG_MOUNT_TIMEOUT, L"Lock attempt timed-out", kFile, __LINE__);
    }
    if (result != WAIT_OBJECT_0) {
        throw COMN_Exception(ARCH_MSG_UNRECOVERABLE, L"Lock attempt failed", kFile, __LINE__);
    }
    // The semaphore has just been obtained, so the previous owner must already have cleared its
    // id. A thread that calls Lock twice does not get here: it waits for itself until timeoutMs
    // runs out.
    if (m_owningThread.load() != kNoOwner) {
        DIAG_OnAssertFailure(L"m_lock->m_owningThread == 0xFFFFFFFF", nullptr, kFile, __LINE__);
    }
    m_owningThread.store(GetCurrentThreadId());
}

void AMDM_MediumLock::Unlock()
{
    if (!IsOwnedByCurrentThread()) {
        return;
    }
    // The owner is cleared before the release. The other way round, a waiting thread could store
    // its own id and then have it overwritten with kNoOwner.
    m_owningThread.store(kNoOwner);
    m_semaphore.Release(1);
}

bool AMDM_MediumLock::IsOwnedByCurrentThread() const { return m_owningThread.load() == GetCurrentThreadId(); }

AMDM_MediumAutoLock::AMDM_MediumAutoLock() : m_record(new Record(nullptr, LockPtr())) {}

AMDM_MediumAutoLock::AMDM_MediumAutoLock(AMDM_Medium* medium, const LockPtr& lock) : m_record(new Record(medium, lock))
{
}

AMDM_MediumAutoLock::LockPtr AMDM_MediumAutoLock::GetLock() const { return m_record->lock; }

bool AMDM_MediumAutoLock::IsOwnedByCurrentThread() const
{
    return m_record->lock.Get() != nullptr && m_record->lock->IsOwnedByCurrentThread();
}

void AMDM_MediumAutoLock::ReleaseNow() { m_record->Release(); }

void AMDM_MediumAutoLock::Record::Release() noexcept
{
    if (medium == nullptr || lock.Get() == nullptr) {
        return;
    }
    try {
        if (lock->IsOwnedByCurrentThread() && medium->IsMountedMedium()) {
            medium->UnmountMedium();
        }
    } catch (const COMN_Exception& exception) {
        iAMDM_Log('E', kFile, __LINE__,
                  iAMDM_Text(L"Exception thrown while unmounting medium: '", medium->GetName(), L"' - ", exception));
    }
    // A separate try block, so that a failed unmount is logged and the lock is still given up.
    try {
        if (lock->IsOwnedByCurrentThread()) {
            lock->Unlock();
        }
    } catch (const COMN_Exception& exception) {
        iAMDM_Log('E', kFile, __LINE__,
                  iAMDM_Text(L"Exception thrown while unlocking medium: '", medium->GetName(), L"' - ", exception));
    }
}
