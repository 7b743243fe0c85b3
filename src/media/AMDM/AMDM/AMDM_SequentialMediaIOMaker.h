#pragma once
// How media of this layer get the media I/O of a sequential medium (a tape
// in a library drive, .bkf files of a disk medium): the sequential media
// I/O sits in the tape layer above, so it installs its maker here when a
// program starts. Without a maker no sequential media I/O can be made.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "AMDM/AMDM_MediaIO.h"

struct AMDM_SequentialMediaIOMaker {
    // The media I/O for the stored format name, block size and device kind
    // (31 a tape); forceNewFormat asks for the format of new media.
    std::function<std::unique_ptr<AMDM_MediaIO>(const std::wstring& formatName, uint32_t blockSize, uint32_t deviceType,
                                                bool forceNewFormat)>
        create;
    // Lowers a medium's capacity by what the device keeps back.
    std::function<void(uint64_t& capacity, uint32_t deviceType, uint32_t mediaTypeCode)> adjustCapacity;
};

// Installs the maker (an empty one removes it).
void AMDM_SetSequentialMediaIOMaker(AMDM_SequentialMediaIOMaker maker);
// Null when no maker is installed.
std::unique_ptr<AMDM_MediaIO> AMDM_CreateSequentialMediaIO(const std::wstring& formatName, uint32_t blockSize,
                                                           uint32_t deviceType, bool forceNewFormat);
// Leaves the capacity as it is when no maker is installed.
void AMDM_AdjustSequentialCapacity(uint64_t& capacity, uint32_t deviceType, uint32_t mediaTypeCode);
