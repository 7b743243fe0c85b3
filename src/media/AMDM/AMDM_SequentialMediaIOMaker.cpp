/*
 * Keeps a replaceable set of functions that create sequential media I/O and adjust a capacity.
 * Callers work on a copy taken under the lock, so the functions run without holding it. Where no
 * function is set, creation returns null and the capacity stays as it was.
 */
#include "AMDM/AMDM_SequentialMediaIOMaker.h"

#include <mutex>

namespace {

std::mutex s_makerLock;

AMDM_SequentialMediaIOMaker& TheMaker()
{
    // Allocated and not deleted, so that it still exists for code that runs while static objects
    // are being destroyed.
    static AMDM_SequentialMediaIOMaker* maker = new AMDM_SequentialMediaIOMaker;
    return *maker;
}

AMDM_SequentialMediaIOMaker CurrentMaker()
{
    std::lock_guard<std::mutex> lock(s_makerLock);
    return TheMaker();
}

}  // namespace

void AMDM_SetSequentialMediaIOMaker(AMDM_SequentialMediaIOMaker maker)
{
    std::lock_guard<std::mutex> lock(s_makerLock);
    TheMaker() = std::move(maker);
}

std::unique_ptr<AMDM_MediaIO> AMDM_CreateSequentialMediaIO(const std::wstring& formatName, uint32_t blockSize,
                                                           uint32_t deviceType, bool forceNewFormat)
{
    AMDM_SequentialMediaIOMaker maker = CurrentMaker();
    return maker.create ? maker.create(formatName, blockSize, deviceType, forceNewFormat) : nullptr;
}

void AMDM_AdjustSequentialCapacity(uint64_t& capacity, uint32_t deviceType, uint32_t mediaTypeCode)
{
    AMDM_SequentialMediaIOMaker maker = CurrentMaker();
    if (maker.adjustCapacity) {
        maker.adjustCapacity(capacity, deviceType, mediaTypeCode);
    }
}
