#include "CMTF/CMTF_ESetBlock.h"

#include <algorithm>

#include "CMTF/CMTF_Catalog.h"
#include "CMTF/CMTF_Layout.h"
#include "CMTF/CMTF_Stream.h"
#include "SEQM/SEQM_StreamBuffer.h"

namespace {

constexpr DWORD kFixedSize = CMTF_Layout::ESet::End - CMTF_Layout::Header::End;
constexpr uint32_t kESetAttributes = 2;

ARCH_ErrorCode Tape(DWORD status) { return ARCH_ErrorCode(status, ARCH_KindTape); }

}  // namespace

CMTF_ESetBlock::CMTF_ESetBlock(DWORD logicalBlockSize, uint16_t dataSetNumber, DWORD physicalBlockSize,
                               const CMTF_DateTime& writeDate)
    : CMTF_ESetBlock(logicalBlockSize, physicalBlockSize)
{
    CMTF_Put32(At(CMTF_Layout::ESet::Attributes), kESetAttributes);
    CMTF_Put16(At(CMTF_Layout::ESet::DataSetNumber), dataSetNumber);
    std::copy_n(writeDate.Bytes(), CMTF_Layout::kDateSize, At(CMTF_Layout::ESet::WriteDate));
}

CMTF_ESetBlock::CMTF_ESetBlock(DWORD logicalBlockSize, DWORD physicalBlockSize)
    : CMTF_FixedBlock("ESET", logicalBlockSize, kFixedSize), m_physicalBlockSize(physicalBlockSize)
{
    SetStringType(0);
    SetComputeAddress(false);
    SetFormatLogicalAddress(0);
    SetPadSize(static_cast<int32_t>(physicalBlockSize));
}

uint64_t CMTF_ESetBlock::GetFDDAddress() const
{
    return m_fdd != nullptr ? m_fddAddress : CMTF_Get64(At(CMTF_Layout::ESet::FddAddress));
}

uint64_t CMTF_ESetBlock::GetSetMapAddress() const
{
    return m_setMap != nullptr ? m_setMapAddress : CMTF_Get64(At(CMTF_Layout::ESet::SetMapAddress));
}

DWORD CMTF_ESetBlock::NextBlockAddress(SEQM_StreamBuffer& stream, uint64_t& address)
{
    uint64_t location = 0;
    DWORD status = stream.GetPosition(&location);
    address = location + 1;
    return status;
}

ARCH_ErrorCode CMTF_ESetBlock::writeData(SEQM_StreamBuffer& stream)
{
    ARCH_ErrorCode result = CMTF_FixedBlock::writeData(stream);
    if (!result.IsError() && m_fdd != nullptr && m_setMap != nullptr) {
        result = WriteCatalogue(stream);
    }
    SetPadSize(static_cast<int32_t>(m_physicalBlockSize));
    return result;
}

ARCH_ErrorCode CMTF_ESetBlock::WriteCatalogue(SEQM_StreamBuffer& stream)
{
    DWORD status = stream.PadToResult(4);
    if (status != ERROR_SUCCESS) {
        return Tape(status);
    }
    CMTF_SPADStream pad(static_cast<int32_t>(m_physicalBlockSize), CMTF_ID_OTCP);
    ARCH_ErrorCode result = CMTF_WriteStream(stream, pad);
    if (result.IsError()) {
        return result;
    }
    status = NextBlockAddress(stream, m_fddAddress);
    if (status != ERROR_SUCCESS) {
        return Tape(status);
    }
    if (m_partner != nullptr) {
        CMTF_Put64(m_partner->At(CMTF_Layout::ESet::FddAddress), m_fddAddress);
        CMTF_Put16(m_partner->At(CMTF_Layout::ESet::FddSequence), 1);
    }
    // The set map's entry of this set records the same address.
    if (auto* map = dynamic_cast<CMTF_SetMapStream*>(m_setMap)) {
        map->SetFDDAddress(m_fddAddress);
    }
    result = CMTF_WriteStream(stream, *m_fdd);
    if (result.IsError()) {
        return result;
    }
    status = NextBlockAddress(stream, m_setMapAddress);
    if (status != ERROR_SUCCESS) {
        return Tape(status);
    }
    if (m_partner != nullptr) {
        CMTF_Put64(m_partner->At(CMTF_Layout::ESet::SetMapAddress), m_setMapAddress);
    }
    return CMTF_WriteStream(stream, *m_setMap);
}

ARCH_ErrorCode CMTF_ESetBlock::readData(SEQM_StreamBuffer& stream)
{
    ARCH_ErrorCode result = CMTF_FixedBlock::readData(stream);
    if (result.IsError() || m_fdd == nullptr || m_setMap == nullptr) {
        return result;
    }
    return ReadCatalogue(stream);
}

ARCH_ErrorCode CMTF_ESetBlock::ReadCatalogue(SEQM_StreamBuffer& stream)
{
    DWORD status = stream.SkipPadToResult(4);
    if (status != ERROR_SUCCESS) {
        return Tape(status);
    }
    CMTF_SPADStream pad(static_cast<int32_t>(m_physicalBlockSize), CMTF_ID_OTCP);
    ARCH_ErrorCode result = CMTF_ReadStream(stream, pad);
    if (result.IsError()) {
        return result;
    }
    status = NextBlockAddress(stream, m_fddAddress);
    if (status != ERROR_SUCCESS) {
        return Tape(status);
    }
    result = CMTF_ReadStream(stream, *m_fdd);
    if (result.IsError()) {
        return result;
    }
    status = NextBlockAddress(stream, m_setMapAddress);
    if (status != ERROR_SUCCESS) {
        return Tape(status);
    }
    return CMTF_ReadStream(stream, *m_setMap);
}
