#pragma once
// The descriptor blocks with a fixed part and strings only: TAPE (media
// header), SSET (start of a save set, with its VESK stream), CFIL (a corrupt
// file's report) and ESPB (end-of-set pad).
#include <memory>
#include <string>
#include <vector>

#include "CMTF/CMTF_DateTime.h"
#include "CMTF/CMTF_DescriptorBlock.h"
#include "CMTF/CMTF_Layout.h"
#include "CMTF/CMTF_VeskStream.h"
#include "COMN/COMN_Guid.h"

// A block whose fixed part and strings follow the header directly.
class CMTF_FixedBlock : public CMTF_DescriptorBlock {
public:
    CMTF_FixedBlock(const char* type, DWORD logicalBlockSize, DWORD fixedSize);

    ARCH_ErrorCode writeData(SEQM_StreamBuffer& stream) override;
    ARCH_ErrorCode readData(SEQM_StreamBuffer& stream) override;
    DWORD dataSize() const override;

    const std::vector<BYTE>& Fixed() const { return m_fixed; }

protected:
    // The TAPE_ADDRESS at a block offset of the fixed part.
    BYTE* Slot(DWORD blockOffset) { return m_fixed.data() + (blockOffset - kHeaderSize); }
    BYTE* At(DWORD blockOffset) { return Slot(blockOffset); }
    const BYTE* At(DWORD blockOffset) const { return m_fixed.data() + (blockOffset - kHeaderSize); }
    void AddString(DWORD slotOffset, int16_t index, std::wstring* text, int16_t kind = CMTF_BlockString::kWide);
    void Layout();

    std::vector<BYTE> m_fixed;
    std::vector<CMTF_BlockString> m_strings;
    DWORD m_dataSize = 0;
};

class CMTF_TapeDescriptorBlock : public CMTF_FixedBlock {
public:
    static constexpr uint16_t kVendorId = 0x534B;

    // For writing.
    CMTF_TapeDescriptorBlock(const COMN_Guid& mediumId, const std::wstring& mediumName, uint32_t familyId,
                             bool softFileMarks, DWORD physicalBlockSize, DWORD logicalBlockSize);
    // For reading.
    CMTF_TapeDescriptorBlock(DWORD physicalBlockSize, DWORD logicalBlockSize);

    ARCH_ErrorCode writeData(SEQM_StreamBuffer& stream) override;
    // The GUID after the first "{" of the description; the null id when
    // there is none or the text there is no GUID.
    COMN_Guid GetMediumId() const;
    uint32_t GetFamilyId() const { return CMTF_Get32(At(CMTF_Layout::Tape::FamilyId)); }
    const std::wstring& GetMediaName() const { return m_name; }
    const std::wstring& GetDescription() const { return m_description; }
    // Header, fixed part and the non-empty strings, as on the medium.
    void AppendImage(std::string& bytes) const;

private:
    void AddStrings();

    DWORD m_physicalBlockSize;
    std::wstring m_name;
    std::wstring m_description;
    std::wstring m_password;
    std::wstring m_software;
};

class CMTF_SSetBlock : public CMTF_FixedBlock {
public:
    // For writing.
    CMTF_SSetBlock(DWORD logicalBlockSize, uint16_t dataSetNumber, uint64_t physicalBlockAddress, uint32_t attributes,
                   int8_t timeZone, const CMTF_DateTime& writeDate, const std::wstring& name,
                   const std::wstring& description, const std::wstring& password, const std::wstring& userName);
    // For reading.
    explicit CMTF_SSetBlock(DWORD logicalBlockSize);

    void AttachVesk(std::unique_ptr<CMTF_VeskStream> vesk) { m_vesk = std::move(vesk); }
    ARCH_ErrorCode writeData(SEQM_StreamBuffer& stream) override;
    ARCH_ErrorCode readData(SEQM_StreamBuffer& stream) override;

    int8_t GetTimeZone() const { return static_cast<int8_t>(At(CMTF_Layout::SSet::TimeZone)[0]); }
    uint16_t GetDataSetNumber() const { return CMTF_Get16(At(CMTF_Layout::SSet::DataSetNumber)); }
    uint64_t GetPhysicalBlockAddress() const { return CMTF_Get64(At(CMTF_Layout::SSet::PhysicalBlockAddress)); }
    const std::wstring& GetName() const { return m_name; }
    const std::wstring& GetDescription() const { return m_description; }
    const CMTF_VeskStream* Vesk() const { return m_vesk.get(); }

private:
    void AddStrings();

    std::wstring m_name;
    std::wstring m_description;
    std::wstring m_password;
    std::wstring m_userName;
    std::unique_ptr<CMTF_VeskStream> m_vesk;
};

class CMTF_CorruptBlock : public CMTF_FixedBlock {
public:
    CMTF_CorruptBlock(DWORD logicalBlockSize, uint16_t streamNumber, uint64_t streamOffset, uint32_t attributes);
    explicit CMTF_CorruptBlock(DWORD logicalBlockSize);
    uint32_t GetCorruptAttributes() const { return CMTF_Get32(At(CMTF_Layout::Cfil::Attributes)); }
    uint64_t GetStreamOffset() const { return CMTF_Get64(At(CMTF_Layout::Cfil::StreamOffset)); }
    uint16_t GetStreamNumber() const { return CMTF_Get16(At(CMTF_Layout::Cfil::StreamNumber)); }
};

class CMTF_ESPBlock : public CMTF_FixedBlock {
public:
    CMTF_ESPBlock(DWORD physicalBlockSize, DWORD logicalBlockSize);
    ARCH_ErrorCode writeData(SEQM_StreamBuffer& stream) override;

private:
    DWORD m_physicalBlockSize;
};
