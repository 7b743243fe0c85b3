#pragma once
// The end of a save set. Two are written per set: the first carries the
// on-medium catalogue streams (file and directory detail, set map) behind
// an OTCP pad and records where they begin in the second, its partner.
#include <cstdint>

#include "CMTF/CMTF_Blocks.h"
#include "CMTF/CMTF_Layout.h"

class CMTF_Stream;

class CMTF_ESetBlock : public CMTF_FixedBlock {
public:
    // For writing.
    CMTF_ESetBlock(DWORD logicalBlockSize, uint16_t dataSetNumber, DWORD physicalBlockSize,
                   const CMTF_DateTime& writeDate);
    // For reading.
    CMTF_ESetBlock(DWORD logicalBlockSize, DWORD physicalBlockSize);

    ARCH_ErrorCode writeData(SEQM_StreamBuffer& stream) override;
    ARCH_ErrorCode readData(SEQM_StreamBuffer& stream) override;

    // The catalogue streams (not owned); only the first ESET of a set has them.
    void SetFDDStream(CMTF_Stream* stream) { m_fdd = stream; }
    void SetSetMapStream(CMTF_Stream* stream) { m_setMap = stream; }
    // The second ESET, which receives the catalogue addresses while this
    // one is written.
    void SetPartner(CMTF_ESetBlock* partner) { m_partner = partner; }
    void SetCorruptFileCount(uint32_t count) { CMTF_Put32(At(CMTF_Layout::ESet::CorruptFileCount), count); }
    uint32_t GetCorruptFileCount() const { return CMTF_Get32(At(CMTF_Layout::ESet::CorruptFileCount)); }
    uint16_t GetDataSetNumber() const { return CMTF_Get16(At(CMTF_Layout::ESet::DataSetNumber)); }
    uint16_t GetFDDSequence() const { return CMTF_Get16(At(CMTF_Layout::ESet::FddSequence)); }
    // With catalogue streams attached: where they were found while reading
    // (or placed while writing); otherwise the recorded fields.
    uint64_t GetFDDAddress() const;
    uint64_t GetSetMapAddress() const;

private:
    ARCH_ErrorCode WriteCatalogue(SEQM_StreamBuffer& stream);
    ARCH_ErrorCode ReadCatalogue(SEQM_StreamBuffer& stream);
    DWORD NextBlockAddress(SEQM_StreamBuffer& stream, uint64_t& address);

    DWORD m_physicalBlockSize;
    CMTF_Stream* m_fdd = nullptr;
    CMTF_Stream* m_setMap = nullptr;
    CMTF_ESetBlock* m_partner = nullptr;
    uint64_t m_fddAddress = 0;
    uint64_t m_setMapAddress = 0;
};
