#include "CMTF/CMTF_Blocks.h"

#include <algorithm>
#include <cstring>
#include <cwctype>

#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_Layout.h"
#include "COMN/COMN_Exception.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "private/iCMTF_Log.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"CMTF_Blocks";

}  // namespace

// ---- fixed part and strings -----------------------------------------------------------------

CMTF_FixedBlock::CMTF_FixedBlock(const char* type, DWORD logicalBlockSize, DWORD fixedSize)
    : CMTF_DescriptorBlock(type, logicalBlockSize), m_fixed(fixedSize, 0), m_dataSize(kHeaderSize + fixedSize)
{
}

void CMTF_FixedBlock::AddString(DWORD slotOffset, int16_t index, std::wstring* text, int16_t kind)
{
    CMTF_BlockString s;
    s.slot = Slot(slotOffset);
    s.index = index;
    s.kind = kind;
    s.text = text;
    m_strings.push_back(s);
}

void CMTF_FixedBlock::Layout()
{
    m_dataSize = CMTF_LayoutBlockStrings(m_strings, static_cast<uint16_t>(kHeaderSize + m_fixed.size()));
}

DWORD CMTF_FixedBlock::dataSize() const { return m_dataSize; }

ARCH_ErrorCode CMTF_FixedBlock::writeData(SEQM_StreamBuffer& stream)
{
    DWORD status = stream.Write(m_fixed.data(), static_cast<DWORD>(m_fixed.size()));
    if (status == ERROR_SUCCESS) {
        status = CMTF_WriteBlockStrings(stream, m_strings);
    }
    return ARCH_ErrorCode(status, ARCH_KindTape);
}

ARCH_ErrorCode CMTF_FixedBlock::readData(SEQM_StreamBuffer& stream)
{
    DWORD status = stream.Read(m_fixed.data(), static_cast<DWORD>(m_fixed.size()));
    if (status == ERROR_SUCCESS) {
        status = CMTF_ReadBlockStrings(stream, m_strings);
    }
    return ARCH_ErrorCode(status, ARCH_KindTape);
}

// ---- TAPE ---------------------------------------------------------------------------------

void CMTF_TapeDescriptorBlock::AddStrings()
{
    AddString(CMTF_Layout::Tape::MediaName, 0, &m_name);
    AddString(CMTF_Layout::Tape::MediaLabel, 1, &m_description);
    AddString(CMTF_Layout::Tape::Password, 2, &m_password);
    AddString(CMTF_Layout::Tape::Software, 3, &m_software);
}

CMTF_TapeDescriptorBlock::CMTF_TapeDescriptorBlock(const COMN_Guid& mediumId, const std::wstring& mediumName,
                                                   uint32_t familyId, bool softFileMarks, DWORD physicalBlockSize,
                                                   DWORD logicalBlockSize)
    : CMTF_FixedBlock("TAPE", logicalBlockSize, CMTF_Layout::Tape::End - kHeaderSize),
      m_physicalBlockSize(physicalBlockSize), m_name(mediumName), m_software(L"Vesk (MTF)")
{
    SetAttributes(0x30000);
    CMTF_Put32(At(CMTF_Layout::Tape::FamilyId), familyId);
    CMTF_Put32(At(CMTF_Layout::Tape::Attributes), 0x2 | (softFileMarks ? 0x1 : 0));
    CMTF_Put16(At(CMTF_Layout::Tape::Sequence), 1);
    CMTF_Put16(
        At(CMTF_Layout::Tape::SoftFileMarkBlockSize),
        static_cast<uint16_t>(softFileMarks && logicalBlockSize != 0 ? physicalBlockSize / logicalBlockSize : 0));
    CMTF_Put16(At(CMTF_Layout::Tape::CatalogType), 1);
    CMTF_Put16(At(CMTF_Layout::Tape::FormatLogicalBlockSize), static_cast<uint16_t>(logicalBlockSize));
    CMTF_Put16(At(CMTF_Layout::Tape::VendorId), kVendorId);
    CMTF_DateTime date;
    date.SetNow();
    std::memcpy(At(CMTF_Layout::Tape::Date), date.Bytes(), CMTF_Layout::kDateSize);
    At(CMTF_Layout::Tape::MajorVersion)[0] = 1;
    m_description = L"MTF Media Label|1.0|Vesk|Quillet Pellimor|" + date.ToText() + L"|" + mediumName + L"|1|{" +
                    mediumId.ToUuidWString() + L"}||";
    AddStrings();
    Layout();
}

CMTF_TapeDescriptorBlock::CMTF_TapeDescriptorBlock(DWORD physicalBlockSize, DWORD logicalBlockSize)
    : CMTF_FixedBlock("TAPE", logicalBlockSize, CMTF_Layout::Tape::End - kHeaderSize),
      m_physicalBlockSize(physicalBlockSize)
{
    AddStrings();
}

ARCH_ErrorCode CMTF_TapeDescriptorBlock::writeData(SEQM_StreamBuffer& stream)
{
    ARCH_ErrorCode result = CMTF_FixedBlock::writeData(stream);
    SetPadSize(static_cast<int32_t>(m_physicalBlockSize));
    return result;
}

COMN_Guid CMTF_TapeDescriptorBlock::GetMediumId() const
{
    size_t brace = m_description.find(L'{');
    if (brace == std::wstring::npos) {
        return COMN_Guid();
    }
    std::wstring text = m_description.substr(brace + 1, 36);
    bool uuidForm = text.size() == 36;
    for (size_t i = 0; i < text.size() && uuidForm; ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        uuidForm = dash ? text[i] == L'-' : std::iswxdigit(text[i]) != 0;
    }
    if (!uuidForm) {
        iCMTF_Log('W', kFile, __LINE__, L"Media description holds no medium id: '" + m_description + L"'.");
        return COMN_Guid();
    }
    try {
        return COMN_Guid(text);
    } catch (const COMN_Exception&) {
        // Not one of ours: the caller reports a medium it does not know.
        iCMTF_Log('W', kFile, __LINE__, L"Media description holds no medium id: '" + m_description + L"'.");
        return COMN_Guid();
    }
}

void CMTF_TapeDescriptorBlock::AppendImage(std::string& bytes) const
{
    AppendHeader(bytes);
    bytes.append(reinterpret_cast<const char*>(m_fixed.data()), m_fixed.size());
    std::vector<CMTF_BlockString> strings = m_strings;
    std::stable_sort(strings.begin(), strings.end(),
                     [](const CMTF_BlockString& a, const CMTF_BlockString& b) { return a.index < b.index; });
    for (const CMTF_BlockString& s : strings) {
        std::u16string units = PlatformWideToUtf16(*s.text);
        bytes.append(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    }
}

// ---- SSET ---------------------------------------------------------------------------------

void CMTF_SSetBlock::AddStrings()
{
    AddString(CMTF_Layout::SSet::Name, 0, &m_name);
    AddString(CMTF_Layout::SSet::Description, 1, &m_description);
    AddString(CMTF_Layout::SSet::Password, 2, &m_password);
    AddString(CMTF_Layout::SSet::UserName, 3, &m_userName);
}

CMTF_SSetBlock::CMTF_SSetBlock(DWORD logicalBlockSize, uint16_t dataSetNumber, uint64_t physicalBlockAddress,
                               uint32_t attributes, int8_t timeZone, const CMTF_DateTime& writeDate,
                               const std::wstring& name, const std::wstring& description, const std::wstring& password,
                               const std::wstring& userName)
    : CMTF_FixedBlock("SSET", logicalBlockSize, CMTF_Layout::SSet::End - kHeaderSize), m_name(name),
      m_description(description), m_password(password), m_userName(userName)
{
    SetAttributes(0x10000);
    CMTF_Put32(At(CMTF_Layout::SSet::Attributes), attributes);
    CMTF_Put16(At(CMTF_Layout::SSet::VendorId), CMTF_TapeDescriptorBlock::kVendorId);
    CMTF_Put16(At(CMTF_Layout::SSet::DataSetNumber), dataSetNumber);
    CMTF_Put64(At(CMTF_Layout::SSet::PhysicalBlockAddress), physicalBlockAddress);
    std::memcpy(At(CMTF_Layout::SSet::WriteDate), writeDate.Bytes(), CMTF_Layout::kDateSize);
    At(CMTF_Layout::SSet::SoftwareMajor)[0] = 1;
    At(CMTF_Layout::SSet::TimeZone)[0] = static_cast<BYTE>(timeZone);
    At(CMTF_Layout::SSet::CatalogVersion)[0] = 2;
    AddStrings();
    Layout();
}

CMTF_SSetBlock::CMTF_SSetBlock(DWORD logicalBlockSize) : CMTF_FixedBlock("SSET", logicalBlockSize, 46) { AddStrings(); }

ARCH_ErrorCode CMTF_SSetBlock::writeData(SEQM_StreamBuffer& stream)
{
    ARCH_ErrorCode result = CMTF_FixedBlock::writeData(stream);
    if (result.IsError() || m_vesk == nullptr) {
        return result;
    }
    DWORD status = stream.PadToResult(4);
    if (status != ERROR_SUCCESS) {
        return ARCH_ErrorCode(status, ARCH_KindTape);
    }
    return CMTF_WriteStream(stream, *m_vesk);
}

ARCH_ErrorCode CMTF_SSetBlock::readData(SEQM_StreamBuffer& stream)
{
    ARCH_ErrorCode result = CMTF_FixedBlock::readData(stream);
    if (result.IsError()) {
        return result;
    }
    uint32_t index = 0;
    ARCH_ErrorCode peeked = CMTF_PeekBlockType(stream, &index);
    if (peeked.IsTapeError()) {
        return peeked;
    }
    if (index != CMTF_ID_VESK) {
        iCMTF_Log('E', kFile, __LINE__, L"VESK stream is not present in SSET block?");
        return ARCH_ErrorCode(ARCH_MSG_VESK_DATA_MISSING, ARCH_KindLogic);
    }
    m_vesk = std::make_unique<CMTF_VeskStream>();
    return m_vesk->read(stream);
}

// ---- CFIL and ESPB ------------------------------------------------------------------------

CMTF_CorruptBlock::CMTF_CorruptBlock(DWORD logicalBlockSize, uint16_t streamNumber, uint64_t streamOffset,
                                     uint32_t attributes)
    : CMTF_FixedBlock("CFIL", logicalBlockSize, CMTF_Layout::Cfil::End - kHeaderSize)
{
    CMTF_Put32(At(CMTF_Layout::Cfil::Attributes), attributes);
    CMTF_Put64(At(CMTF_Layout::Cfil::StreamOffset), streamOffset);
    CMTF_Put16(At(CMTF_Layout::Cfil::StreamNumber), streamNumber);
}

CMTF_CorruptBlock::CMTF_CorruptBlock(DWORD logicalBlockSize)
    : CMTF_FixedBlock("CFIL", logicalBlockSize, CMTF_Layout::Cfil::End - kHeaderSize)
{
}

CMTF_ESPBlock::CMTF_ESPBlock(DWORD physicalBlockSize, DWORD logicalBlockSize)
    : CMTF_FixedBlock("ESPB", logicalBlockSize, 0), m_physicalBlockSize(physicalBlockSize)
{
    SetStringType(0);
}

ARCH_ErrorCode CMTF_ESPBlock::writeData(SEQM_StreamBuffer&)
{
    SetPadSize(static_cast<int32_t>(m_physicalBlockSize));
    return ARCH_ErrorCode();
}
