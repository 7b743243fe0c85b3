#pragma once
// The common part of every descriptor block: the 52-byte header (kept in
// medium layout, little-endian) with its checksum, the variable-length
// strings a block carries after its fixed part, and the way a block is
// written (header, data, then a pad stream to the block's boundary) and
// read (header checked, data, pad stream when one follows).
#include <cstdint>
#include <string>
#include <vector>

#include "ARCH/ARCH_ErrorCode.h"
#include "CMTF/CMTF_Layout.h"
#include "win32/Win32Types.h"

class SEQM_StreamBuffer;

// One variable-length string of a block: where its TAPE_ADDRESS (size u16,
// offset u16) lies, its place in the layout order and its kind: -1 a wide
// string, -2 a wide path with NUL between components, 0 or more a fixed
// byte area of that many bytes.
struct CMTF_BlockString {
    static constexpr int16_t kWide = -1;
    static constexpr int16_t kPath = -2;

    BYTE* slot = nullptr;
    int16_t index = 0;
    int16_t kind = kWide;
    std::wstring* text = nullptr;
    std::vector<BYTE>* bytes = nullptr;

    // Bytes on the medium (UTF-16 units x 2 for the wide kinds).
    uint16_t Size() const;
};

// Orders the strings and gives each its (size, offset) from first on; an
// empty string gets (0, 0). Returns the offset after the last string.
uint16_t CMTF_LayoutBlockStrings(std::vector<CMTF_BlockString>& strings, uint16_t first);
DWORD CMTF_WriteBlockStrings(SEQM_StreamBuffer& stream, std::vector<CMTF_BlockString>& strings);
// Reads the strings that follow the fixed part in the order of their
// offsets; a path's NULs but the last become backslashes.
DWORD CMTF_ReadBlockStrings(SEQM_StreamBuffer& stream, std::vector<CMTF_BlockString>& strings);

// Little-endian fields of the medium, at any alignment; inline, as every
// field of every block and stream read or written passes through them.
inline uint16_t CMTF_Get16(const BYTE* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
inline uint32_t CMTF_Get32(const BYTE* at)
{
    return CMTF_Get16(at) | static_cast<uint32_t>(CMTF_Get16(at + 2)) << 16;
}
inline uint64_t CMTF_Get64(const BYTE* at)
{
    return CMTF_Get32(at) | static_cast<uint64_t>(CMTF_Get32(at + 4)) << 32;
}
inline void CMTF_Put16(BYTE* at, uint16_t value)
{
    at[0] = static_cast<BYTE>(value);
    at[1] = static_cast<BYTE>(value >> 8);
}
inline void CMTF_Put32(BYTE* at, uint32_t value)
{
    CMTF_Put16(at, static_cast<uint16_t>(value));
    CMTF_Put16(at + 2, static_cast<uint16_t>(value >> 16));
}
inline void CMTF_Put64(BYTE* at, uint64_t value)
{
    CMTF_Put32(at, static_cast<uint32_t>(value));
    CMTF_Put32(at + 4, static_cast<uint32_t>(value >> 32));
}

class CMTF_DescriptorBlock {
public:
    static constexpr DWORD kHeaderSize = CMTF_Layout::Header::End;

    CMTF_DescriptorBlock(const char* type, DWORD logicalBlockSize);
    virtual ~CMTF_DescriptorBlock();
    CMTF_DescriptorBlock(const CMTF_DescriptorBlock&) = delete;
    CMTF_DescriptorBlock& operator=(const CMTF_DescriptorBlock&) = delete;

    // What follows the header: fixed part, strings, the block's own streams.
    virtual ARCH_ErrorCode writeData(SEQM_StreamBuffer& stream) = 0;
    virtual ARCH_ErrorCode readData(SEQM_StreamBuffer& stream) = 0;
    // Header + fixed part + strings, in bytes.
    virtual DWORD dataSize() const = 0;

    static DWORD HeaderSize() { return kHeaderSize; }
    void SetAttributes(uint32_t attributes);
    uint32_t GetAttributes() const { return CMTF_Get32(m_header + CMTF_Layout::Header::Attributes); }
    void SetControlBlockId(uint32_t id);
    uint32_t GetControlBlockId() const { return CMTF_Get32(m_header + CMTF_Layout::Header::ControlBlockId); }
    void SetDisplayableSize(uint64_t size);
    uint64_t GetDisplayableSize() const { return CMTF_Get64(m_header + CMTF_Layout::Header::DisplayableSize); }
    void SetFormatLogicalAddress(uint64_t address);
    uint64_t GetFormatLogicalAddress() const
    {
        return CMTF_Get64(m_header + CMTF_Layout::Header::FormatLogicalAddress);
    }
    void SetComputeAddress(bool on) { m_computeAddress = on; }
    // Negative: the pad runs to that boundary only when the block does not
    // end on it already.
    void SetPadSize(int32_t size) { m_padSize = size; }
    int32_t GetPadSize() const { return m_padSize; }
    void SetOffsetToFirstEvent(DWORD dataSize);
    uint16_t GetOffsetToFirstEvent() const { return CMTF_Get16(m_header + CMTF_Layout::Header::OffsetToFirstEvent); }
    void SetStringType(BYTE type) { m_header[CMTF_Layout::Header::StringType] = type; }
    DWORD GetLogicalBlockSize() const { return m_logicalBlockSize; }

    ARCH_ErrorCode CheckHeader() const;
    uint16_t Checksum() const;
    static uint16_t Checksum(const BYTE* fiftyBytes);
    bool IsType(const char* type) const;
    std::string GetType() const { return std::string(reinterpret_cast<const char*>(m_header), 4); }
    void AppendHeader(std::string& bytes) const;
    // Copies and checks a header from memory; advances past it on success.
    DWORD ParseHeader(const BYTE*& at, DWORD& remaining);
    const BYTE* Header() const { return m_header; }
    BYTE* Header() { return m_header; }
    const ARCH_ErrorCode& GetStatus() const { return m_status; }

protected:
    friend ARCH_ErrorCode CMTF_WriteBlock(SEQM_StreamBuffer& stream, CMTF_DescriptorBlock& block);
    friend ARCH_ErrorCode CMTF_ReadBlock(SEQM_StreamBuffer& stream, CMTF_DescriptorBlock& block);

    BYTE m_header[kHeaderSize] = {};
    DWORD m_logicalBlockSize;
    int32_t m_padSize;
    ARCH_ErrorCode m_status;
    bool m_computeAddress = true;
    char m_expectedType[4];
};

ARCH_ErrorCode CMTF_WriteBlock(SEQM_StreamBuffer& stream, CMTF_DescriptorBlock& block);
ARCH_ErrorCode CMTF_ReadBlock(SEQM_StreamBuffer& stream, CMTF_DescriptorBlock& block);
