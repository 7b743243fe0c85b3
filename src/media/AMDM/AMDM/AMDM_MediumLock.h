#pragma once
// Exclusive use of one medium's device by one thread. AMDM_MediumLock is a
// binary semaphore that remembers its holder (not re-entrant: a holder that
// locks again waits for its own time-out); AMDM_MediumAutoLock is the
// shared guard that AMDM_Medium::Lock hands out: when its last copy goes,
// or at ReleaseNow, the holding thread dismounts the medium if it still has
// it mounted and unlocks. A guard released in another thread than the one
// that locked leaves the lock held.
#include <atomic>
#include <cstdint>

#include "COMN/COMN_ReferenceCountPointer.h"
#include "LTHR/LTHR_Semaphore.h"

class AMDM_Medium;

class AMDM_MediumLock {
public:
    static constexpr uint32_t kNoOwner = 0xFFFFFFFFu;

    AMDM_MediumLock();
    AMDM_MediumLock(const AMDM_MediumLock&) = delete;
    AMDM_MediumLock& operator=(const AMDM_MediumLock&) = delete;

    // Waits at most the time-out (ms); COMN_Exception 1054050 when it ran
    // out, 1054047 when the wait failed.
    void Lock(uint32_t timeoutMs);
    // Only the holder unlocks; from any other thread nothing happens.
    void Unlock();
    bool IsOwnedByCurrentThread() const;

private:
    LTHR_Semaphore m_semaphore;
    std::atomic<uint32_t> m_owningThread{kNoOwner};
};

class AMDM_MediumAutoLock {
public:
    using LockPtr = COMN_ReferenceCountPointer<AMDM_MediumLock>;

    // An empty guard.
    AMDM_MediumAutoLock();
    // A guard over a medium whose lock the calling thread has just taken.
    AMDM_MediumAutoLock(AMDM_Medium* medium, const LockPtr& lock);

    LockPtr GetLock() const;
    bool IsOwnedByCurrentThread() const;
    // Runs the release now; later ones find the lock no longer held.
    void ReleaseNow();

private:
    struct Record {
        Record(AMDM_Medium* guarded, const LockPtr& held) : medium(guarded), lock(held) {}
        ~Record() { Release(); }
        Record(const Record&) = delete;
        Record& operator=(const Record&) = delete;
        void Release() noexcept;

        AMDM_Medium* medium;
        LockPtr lock;
    };

    COMN_ReferenceCountPointer<Record> m_record;
};
