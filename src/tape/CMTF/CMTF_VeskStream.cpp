#include "CMTF/CMTF_VeskStream.h"

#include "ARCH/ARCH_Messages.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "private/iCMTF_Log.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kFile[] = L"CMTF_VeskStream";

}  // namespace

CMTF_VeskStream::CMTF_VeskStream() : CMTF_Stream("VESK") {}

CMTF_VeskStream::CMTF_VeskStream(const std::vector<std::wstring>& pairs) : CMTF_Stream("VESK"), m_strings(pairs)
{
    SetLength(static_cast<uint64_t>(bodyLength()));
}

int64_t CMTF_VeskStream::bodyLength()
{
    int64_t length = 2;
    for (const std::wstring& s : m_strings) {
        length += static_cast<int64_t>(PlatformWideToUtf16(s).size()) * 2 + 2;
    }
    return length;
}

ARCH_ErrorCode CMTF_VeskStream::writeBody(SEQM_StreamBuffer& stream)
{
    for (const std::wstring& s : m_strings) {
        stream.WriteString(s);
    }
    stream.WriteUInt16(0);
    return ARCH_ErrorCode(stream.GetLastError(), ARCH_KindTape);
}

ARCH_ErrorCode CMTF_VeskStream::readBody(SEQM_StreamBuffer& stream)
{
    m_strings.clear();
    uint64_t left = GetLength();
    std::u16string current;
    std::vector<std::u16string> strings;
    bool ended = false;
    while (left >= 2 && !ended) {
        uint16_t unit = 0;
        stream.ReadUInt16(unit);
        if (stream.GetLastError() != ERROR_SUCCESS) {
            return ARCH_ErrorCode(stream.GetLastError(), ARCH_KindTape);
        }
        left -= 2;
        if (unit != 0) {
            current.push_back(static_cast<char16_t>(unit));
            continue;
        }
        // An empty string where a name belongs ends the list; an empty
        // value is a value.
        if (current.empty() && strings.size() % 2 == 0) {
            ended = true;
            continue;
        }
        strings.push_back(current);
        current.clear();
    }
    if (!ended || strings.size() % 2 != 0) {
        iCMTF_Log('E', kFile, __LINE__, L"VESK stream ends inside its list of names and values.");
        return ARCH_ErrorCode(ARCH_MSG_VESK_DATA_MISSING, ARCH_KindLogic);
    }
    if (left > 0) {
        DWORD status = stream.Skip(left);
        if (status != ERROR_SUCCESS && status != ERROR_INVALID_DATATYPE) {
            return ARCH_ErrorCode(status, ARCH_KindTape);
        }
    }
    for (const std::u16string& s : strings) {
        m_strings.push_back(PlatformUtf16ToWide(s));
    }
    return ARCH_ErrorCode();
}

std::wstring CMTF_VeskStream::Value(const std::wstring& name) const
{
    for (size_t i = 0; i + 1 < m_strings.size(); i += 2) {
        if (m_strings[i] == name) {
            return m_strings[i + 1];
        }
    }
    return std::wstring();
}
