/*
 * Keeps a medium together with the number of bytes reserved on it, in a Holder whose destructor
 * gives both back. Reserving and unreserving change the medium's count and the holder's count
 * under the holder's lock, so the destructor returns just what is left. A separate allocation type
 * keeps a list of media and a count of remaining bytes that stops at zero.
 */
#include "AMDM/AMDM_MediumPtr.h"

#include <stdexcept>

#include "AMDM/AMDM_Medium.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "LCMN/LCMN_CriticalSectionLock.h"
#include "private/iAMDM_Log.h"

namespace {
constexpr const wchar_t* kFile = L"AMDM_MediumPtr";
}

AMDM_MediumPtr::AMDM_MediumPtr() : m_holder(new Holder(nullptr, 0)) {}

AMDM_MediumPtr::AMDM_MediumPtr(AMDM_Medium* medium, uint64_t reservedBytes)
    : m_holder(new Holder(medium, reservedBytes))
{
}

AMDM_MediumPtr::Holder::~Holder()
{
    // The bytes go back first, because UnreserveBytes needs the medium that ReleaseMedium then
    // gives up.
    if (reserved != 0 && medium != nullptr) {
        medium->UnreserveBytes(reserved);
        reserved = 0;
    }
    if (medium != nullptr) {
        AMDM_MediumFactoryBase::ReleaseMedium(medium);
        medium = nullptr;
    }
}

uint64_t AMDM_MediumPtr::GetReservedBytes() const
{
    LCMN_CriticalSectionLock lock(m_holder->lock);
    return m_holder->reserved;
}

void AMDM_MediumPtr::Unreserve(uint64_t amount)
{
    Holder& holder = *m_holder;
    LCMN_CriticalSectionLock lock(holder.lock);
    // With 300 bytes reserved, a request for 500 logs a warning and becomes 300, so the unsigned
    // count cannot wrap below zero.
    if (amount > holder.reserved) {
        iAMDM_Log('W', kFile, __LINE__,
                  iAMDM_Text(L"Cannot unreserve ", amount, L" bytes on medium: '",
                             holder.medium != nullptr ? holder.medium->GetName() : std::wstring(), L"' when only",
                             holder.reserved, L" bytes remain reserved"));
        amount = holder.reserved;
    }
    // A default-constructed pointer has no medium and nothing reserved: every amount is cut to 0
    // and leaves here, before the null medium would be used.
    if (amount == 0) {
        return;
    }
    holder.medium->UnreserveBytes(amount);
    holder.reserved -= amount;
}

uint64_t AMDM_MediumPtr::ReserveAvailable()
{
    Holder& holder = *m_holder;
    if (holder.medium == nullptr) {
        return 0;
    }
    LCMN_CriticalSectionLock lock(holder.lock);
    const uint64_t taken = holder.medium->ReserveBytes(holder.medium->GetAvailableBytes());
    // The count grows by what ReserveBytes reports as taken, not by what was asked for, so both
    // sides stay equal.
    holder.reserved += taken;
    return taken;
}

uint64_t AMDM_MediumPtr::ReserveMore(uint64_t amount)
{
    Holder& holder = *m_holder;
    if (holder.medium == nullptr) {
        return 0;
    }
    LCMN_CriticalSectionLock lock(holder.lock);
    const uint64_t taken = holder.medium->ReserveBytes(amount);
    holder.reserved += taken;
    return taken;
}

uint64_t AMDM_MediumPtr::GetRemainingSpace(ARCH_MediumKind kind, uint64_t bytes, uint32_t files,
                                           uint32_t directories) const
{
    return Get()->GetSpaceLeftAfterArchive(kind, bytes, files, directories, GetReservedBytes());
}

void AMDM_MediumAllocation::erase(size_t index)
{
    if (index >= m_media.size()) {
        throw std::out_of_range("AMDM_MediumAllocation::erase");
    }
    m_media.erase(m_media.begin() + static_cast<std::ptrdiff_t>(index));
}

void AMDM_MediumAllocation::ConsumeBytes(uint64_t bytes)
{
    if (m_remainingBytes == 0) {
        return;
    }
    // With 100 bytes remaining, consuming 30 leaves 70 and consuming 130 leaves 0.
    m_remainingBytes = bytes >= m_remainingBytes ? 0 : m_remainingBytes - bytes;
}
