#include "CMTF/CMTF_Stream.h"

#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_DescriptorBlock.h"
#include "SEQM/SEQM_SoftFileMarkTable.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "private/iCMTF_Log.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"CMTF_Stream";

std::wstring Wide(const std::string& text) { return PlatformUtf8ToWide(text); }

}  // namespace

CMTF_Stream::CMTF_Stream(const char* id) : m_expectedId(CMTF_IdValueOf(id)) { SetId(m_expectedId); }

CMTF_Stream::CMTF_Stream(uint32_t idValue) : m_expectedId(idValue) { SetId(idValue); }

CMTF_Stream::~CMTF_Stream() = default;

void CMTF_Stream::PrepareWrite(SEQM_StreamBuffer&) {}

uint64_t CMTF_Stream::GetLength() const { return CMTF_Get64(m_header + CMTF_Layout::Stream::Length); }
void CMTF_Stream::SetLength(uint64_t length) { CMTF_Put64(m_header + CMTF_Layout::Stream::Length, length); }
uint32_t CMTF_Stream::GetId() const { return CMTF_Get32(m_header + CMTF_Layout::Stream::Id); }
void CMTF_Stream::SetId(uint32_t idValue) { CMTF_Put32(m_header + CMTF_Layout::Stream::Id, idValue); }
uint16_t CMTF_Stream::GetFileSystemAttributes() const
{
    return CMTF_Get16(m_header + CMTF_Layout::Stream::FileSystemAttributes);
}
void CMTF_Stream::SetFileSystemAttributes(uint16_t attributes)
{
    CMTF_Put16(m_header + CMTF_Layout::Stream::FileSystemAttributes, attributes);
}

uint16_t CMTF_Stream::Checksum(const BYTE* header)
{
    return SEQM_WordChecksum(header, CMTF_Layout::Stream::Checksum / 2);
}

ARCH_ErrorCode CMTF_WriteStream(SEQM_StreamBuffer& stream, CMTF_Stream& s)
{
    s.PrepareWrite(stream);
    int64_t length = s.bodyLength();
    if (length == CMTF_Stream::kNothing) {
        s.m_status.Clear();
        return s.m_status;
    }
    s.SetLength(static_cast<uint64_t>(length));
    CMTF_Put16(s.m_header + CMTF_Layout::Stream::Checksum, CMTF_Stream::Checksum(s.m_header));
    DWORD status = stream.Write(s.m_header, CMTF_Stream::kHeaderSize);
    if (status != ERROR_SUCCESS) {
        s.m_status = ARCH_ErrorCode(status, ARCH_KindTape);
        iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot get stream header bytes.", s.m_status);
        return s.m_status;
    }
    s.m_status = s.writeBody(stream);
    if (s.m_status.IsError()) {
        iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot get stream data bytes.", s.m_status);
    }
    if (!s.m_status.IsTapeError()) {
        status = stream.PadToResult(4);
        if (status != ERROR_SUCCESS && !s.m_status.IsError()) {
            s.m_status = ARCH_ErrorCode(status, ARCH_KindTape);
        }
    }
    return s.m_status;
}

ARCH_ErrorCode CMTF_ReadStream(SEQM_StreamBuffer& stream, CMTF_Stream& s) { return s.read(stream); }

ARCH_ErrorCode CMTF_Stream::read(SEQM_StreamBuffer& stream)
{
    DWORD status = stream.Read(m_header, kHeaderSize);
    if (status != ERROR_SUCCESS) {
        m_status = ARCH_ErrorCode(status, ARCH_KindTape);
        iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot process stream header bytes.", m_status);
        return m_status;
    }
    m_status.Clear();
    if (Checksum(m_header) != CMTF_Get16(m_header + CMTF_Layout::Stream::Checksum)) {
        m_status = ARCH_ErrorCode(ARCH_MSG_BLOCK_HEADER_CHECKSUM, ARCH_KindLogic);
        iCMTF_LogStatus('E', kFile, __LINE__, L"Stream header checksum is invalid.", m_status);
    }
    if (m_expectedId != 0 && GetId() != m_expectedId) {
        m_status = ARCH_ErrorCode(ARCH_MSG_TAPE_FORMAT_INVALID, ARCH_KindLogic);
        iCMTF_Log('E', kFile, __LINE__,
                  L"Stream type '" + Wide(CMTF_IdText(GetId())) + L"' doesn't match expected '" +
                      Wide(CMTF_IdText(m_expectedId)) + L"'.");
        return m_status;
    }
    ARCH_ErrorCode body = readBody(stream);
    if (body.IsError()) {
        m_status = body;
        iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot process stream data bytes.", m_status);
        return m_status;
    }
    status = stream.SkipPadToResult(4);
    if (status != ERROR_SUCCESS) {
        m_status = ARCH_ErrorCode(status, ARCH_KindTape);
        return m_status;
    }
    return m_status;
}

// ---- pad stream -------------------------------------------------------------------------

CMTF_SPADStream::CMTF_SPADStream(int32_t padSize, CMTF_Id id)
    : CMTF_Stream(CMTF_IdValue(id)), m_padSize(padSize), m_id(id)
{
}

void CMTF_SPADStream::PrepareWrite(SEQM_StreamBuffer& stream) { m_stream = &stream; }

int64_t CMTF_SPADStream::bodyLength()
{
    int64_t size = m_padSize < 0 ? -static_cast<int64_t>(m_padSize) : m_padSize;
    if (size == 0 || m_stream == nullptr) {
        return kNothing;
    }
    int64_t rest = m_stream->BytesToMultiple(static_cast<DWORD>(size));
    if (rest == 0 && m_padSize < 0) {
        return kNothing;
    }
    return rest >= static_cast<int64_t>(kHeaderSize) ? rest - kHeaderSize : rest - kHeaderSize + size;
}

ARCH_ErrorCode CMTF_SPADStream::writeBody(SEQM_StreamBuffer& stream)
{
    DWORD status = stream.PadToResult(static_cast<DWORD>(m_padSize < 0 ? -m_padSize : m_padSize));
    ARCH_ErrorCode result(status, ARCH_KindTape);
    if (result.IsError()) {
        iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot get data stream bytes for SPAD stream.", result);
    }
    return result;
}

ARCH_ErrorCode CMTF_SPADStream::readBody(SEQM_StreamBuffer& stream)
{
    DWORD status = stream.Skip(GetLength());
    ARCH_ErrorCode result(status, ARCH_KindTape);
    if (result.IsError()) {
        iCMTF_LogStatus('E', kFile, __LINE__, L"Cannot process data stream bytes for SPAD stream.", result);
    }
    return result;
}

ARCH_ErrorCode CMTF_SPADStream::read(SEQM_StreamBuffer& stream)
{
    if (stream.GetItemByteCount() == SEQM_StreamBuffer::kUnknown) {
        m_status.Clear();
        return m_status;
    }
    uint32_t index = 0;
    ARCH_ErrorCode peeked = CMTF_PeekBlockType(stream, &index);
    if (index != static_cast<uint32_t>(m_id)) {
        // Something else follows: no pad here.
        m_status = peeked;
        return m_status;
    }
    return CMTF_Stream::read(stream);
}
