#pragma once
// One archive medium as the catalogue keeps it: id, name, free space and
// block size.
#include <cstdint>

#include "COMN/COMN_Guid.h"
#include "rwtools/RWWString.h"

class DBAR_Medium {
public:
    static constexpr uint32_t kDefaultBlockSize = 0x4000;

    DBAR_Medium();
    virtual ~DBAR_Medium();
    DBAR_Medium(const DBAR_Medium&) = default;
    DBAR_Medium& operator=(const DBAR_Medium&) = default;

    const COMN_Guid& GetMediumId() const { return m_mediumId; }
    void SetMediumId(const COMN_Guid& id) { m_mediumId = id; }
    // Parses the catalogue's text form; an exception of the parser passes
    // on after the error entry "Invalid medium ID: '<text>'".
    bool SetMediumIdFromText(const char* text);

    const RWWString& GetName() const { return m_name; }
    void SetName(const RWWString& name) { m_name = name; }

    bool IsFreeBytesValid() const { return m_isFreeBytesValid; }
    uint64_t GetFreeBytes() const { return m_freeBytes; }
    void SetFreeSpace(uint64_t bytes);

    uint32_t GetBlockSize() const { return m_blockSize; }
    void SetBlockSize(uint32_t bytes) { m_blockSize = bytes; }

private:
    COMN_Guid m_mediumId;
    RWWString m_name;
    bool m_isFreeBytesValid = false;
    uint64_t m_freeBytes = 0;
    uint32_t m_blockSize = kDefaultBlockSize;
};
