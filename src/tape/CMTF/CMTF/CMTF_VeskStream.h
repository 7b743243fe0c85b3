#pragma once
// The system's own stream behind each save set's SSET block: name/value
// pairs of wide strings that identify the set. Body: each string in UTF-16
// with a 16-bit NUL, then one more 16-bit NUL.
#include <string>
#include <vector>

#include "CMTF/CMTF_Stream.h"

class CMTF_VeskStream : public CMTF_Stream {
public:
    // For reading: an empty list.
    CMTF_VeskStream();
    // For writing: names and values alternating.
    explicit CMTF_VeskStream(const std::vector<std::wstring>& pairs);

    int64_t bodyLength() override;
    ARCH_ErrorCode writeBody(SEQM_StreamBuffer& stream) override;
    // Reads within the stream's length: every pair, empty values too, and
    // the end marker; a string that runs past the body is 1054005.
    ARCH_ErrorCode readBody(SEQM_StreamBuffer& stream) override;

    const std::vector<std::wstring>& Strings() const { return m_strings; }
    // The value of a name, or empty.
    std::wstring Value(const std::wstring& name) const;

private:
    std::vector<std::wstring> m_strings;
};
