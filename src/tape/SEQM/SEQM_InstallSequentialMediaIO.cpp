/*
 * Plugs sequential tape media into the AMDM layer by registering two callbacks: one builds a
 * SEQM_SequentialMediaIO and passes ownership to the caller, the other adjusts a capacity in place
 * through its reference.
 */
#include "AMDM/AMDM_SequentialMediaIOMaker.h"
#include "SEQM/SEQM_SequentialMediaIO.h"

void SEQM_InstallSequentialMediaIO()
{
    AMDM_SequentialMediaIOMaker maker;
    maker.create = [](const std::wstring& formatName, uint32_t blockSize, uint32_t deviceType,
                      bool forceNewFormat) -> std::unique_ptr<AMDM_MediaIO> {
        return std::make_unique<SEQM_SequentialMediaIO>(formatName, blockSize, deviceType, forceNewFormat);
    };
    maker.adjustCapacity = [](uint64_t& capacity, uint32_t deviceType, uint32_t mediaTypeCode) {
        SEQM_SequentialMediaIO::AdjustCapacity(capacity, deviceType, mediaTypeCode);
    };
    AMDM_SetSequentialMediaIOMaker(maker);
}
