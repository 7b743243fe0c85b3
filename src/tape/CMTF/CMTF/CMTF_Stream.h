#pragma once
// An MTF stream: the 22-byte header (id, attributes, body length, checksum)
// and a body, aligned to 4 bytes behind it; and the pad stream that ends a
// descriptor block on its boundary.
#include <cstdint>

#include "ARCH/ARCH_ErrorCode.h"
#include "CMTF/CMTF_Layout.h"
#include "CMTF/CMTF_Util.h"
#include "win32/Win32Types.h"

class SEQM_StreamBuffer;

class CMTF_Stream {
public:
    static constexpr DWORD kHeaderSize = CMTF_Layout::Stream::End;
    // The header and the alignment behind a stream, for size estimates.
    static constexpr DWORD kHeaderAndAlignment = 26;
    // A body length that writes nothing at all, not even the header.
    static constexpr int64_t kNothing = -22;

    // The id is also the one a read expects.
    explicit CMTF_Stream(const char* id);
    // An id value; 0 leaves the expected id empty, so a read takes any.
    explicit CMTF_Stream(uint32_t idValue);
    virtual ~CMTF_Stream();

    // Header (checksum and id checked), body, alignment.
    virtual ARCH_ErrorCode read(SEQM_StreamBuffer& stream);
    virtual ARCH_ErrorCode writeBody(SEQM_StreamBuffer& stream) = 0;
    virtual ARCH_ErrorCode readBody(SEQM_StreamBuffer& stream) = 0;
    virtual int64_t bodyLength() = 0;
    // Called with the stream buffer before the body length is asked.
    virtual void PrepareWrite(SEQM_StreamBuffer& stream);

    static DWORD HeaderSize() { return kHeaderSize; }
    uint64_t GetLength() const;
    void SetLength(uint64_t length);
    uint32_t GetId() const;
    void SetId(uint32_t idValue);
    void SetExpectedId(uint32_t idValue) { m_expectedId = idValue; }
    uint16_t GetFileSystemAttributes() const;
    void SetFileSystemAttributes(uint16_t attributes);
    static uint16_t Checksum(const BYTE* twentyBytes);
    const BYTE* Header() const { return m_header; }
    const ARCH_ErrorCode& GetStatus() const { return m_status; }

protected:
    friend ARCH_ErrorCode CMTF_WriteStream(SEQM_StreamBuffer& stream, CMTF_Stream& mtfStream);

    BYTE m_header[kHeaderSize] = {};
    uint32_t m_expectedId = 0;
    ARCH_ErrorCode m_status;
};

ARCH_ErrorCode CMTF_WriteStream(SEQM_StreamBuffer& stream, CMTF_Stream& mtfStream);
ARCH_ErrorCode CMTF_ReadStream(SEQM_StreamBuffer& stream, CMTF_Stream& mtfStream);

// Zero bytes up to a multiple of the pad size of the item, at least the
// header long; with a negative pad size only when the item is not aligned.
class CMTF_SPADStream : public CMTF_Stream {
public:
    CMTF_SPADStream(int32_t padSize, CMTF_Id id);

    // Reads the pad only when it is the next stream.
    ARCH_ErrorCode read(SEQM_StreamBuffer& stream) override;
    ARCH_ErrorCode writeBody(SEQM_StreamBuffer& stream) override;
    ARCH_ErrorCode readBody(SEQM_StreamBuffer& stream) override;
    int64_t bodyLength() override;
    void PrepareWrite(SEQM_StreamBuffer& stream) override;

private:
    int32_t m_padSize;
    CMTF_Id m_id;
    SEQM_StreamBuffer* m_stream = nullptr;
};
