#pragma once
// What tasks hold of a medium: a counted reference to an active medium of
// the medium factory with the bytes its holders reserved on it. Copies
// share one holder and one reservation; when the last copy goes, the
// reservation returns to the medium and the factory counts one holder
// less. Even a null pointer has a holder of its own.
//
// Copies may live in several threads (a service thread and its medium
// threads); the holder's reservation is changed under the holder's own
// lock, the medium's counters under the medium's.
#include <cstdint>
#include <vector>

#include "ARCH/ARCH_MediumKind.h"
#include "COMN/COMN_ReferenceCountPointer.h"
#include "LCMN/LCMN_CriticalSection.h"

class AMDM_Medium;

class AMDM_MediumPtr {
public:
    AMDM_MediumPtr();
    // For the factory, after it reserved the bytes on the medium and
    // counted the reference in its active-medium map.
    AMDM_MediumPtr(AMDM_Medium* medium, uint64_t reservedBytes);

    bool isNull() const { return Get() == nullptr; }
    AMDM_Medium* Get() const { return m_holder->medium; }
    AMDM_Medium* operator->() const { return Get(); }
    uint64_t GetReservedBytes() const;
    // Gives part of the reservation back (more than is held is logged and
    // cut to what is held).
    void Unreserve(uint64_t amount);
    // Reserves everything the medium has available; answers what it took.
    uint64_t ReserveAvailable();
    // Reserves up to the amount more on the medium; answers what it took.
    uint64_t ReserveMore(uint64_t amount);
    // The medium's space left after such an archive, with this holder's
    // reservation as the available bytes.
    uint64_t GetRemainingSpace(ARCH_MediumKind kind, uint64_t bytes, uint32_t files, uint32_t directories) const;

private:
    struct Holder {
        Holder(AMDM_Medium* held, uint64_t bytes) : medium(held), reserved(bytes) {}
        ~Holder();
        Holder(const Holder&) = delete;
        Holder& operator=(const Holder&) = delete;

        AMDM_Medium* medium;
        uint64_t reserved;
        mutable LCMN_CriticalSection lock;
    };

    COMN_ReferenceCountPointer<Holder> m_holder;
};

// The media of a request spread over several media, in the order added,
// and what no medium could take.
class AMDM_MediumAllocation {
public:
    void Add(const AMDM_MediumPtr& medium) { m_media.push_back(medium); }
    size_t size() const { return m_media.size(); }
    // std::out_of_range for an index not below size().
    AMDM_MediumPtr& at(size_t index) { return m_media.at(index); }
    void erase(size_t index);
    uint64_t GetRemainingBytes() const { return m_remainingBytes; }
    void SetRemainingBytes(uint64_t bytes) { m_remainingBytes = bytes; }
    // Lowers the remainder (not below 0); nothing when there is none.
    void ConsumeBytes(uint64_t bytes);

private:
    std::vector<AMDM_MediumPtr> m_media;
    uint64_t m_remainingBytes = 0;
};
