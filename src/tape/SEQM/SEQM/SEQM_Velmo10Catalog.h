#pragma once
// The text catalogue a Velmo 1.0 save set carries: UTF-16LE lines ended by
// CR LF, a header line, one line per archived file and a total line, and
// the bounded reader that checks them.
//
// The reader holds at most kMaxLineUnits units of a line (the writer's
// longest line); a longer line, a line that does not have its expected
// fields, a number that does not fit 32 bits or an entry the checker
// rejects counts as one error. Nothing is ever written beyond its buffers.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "win32/Win32Time.h"

namespace SEQM_Velmo10Catalog {
constexpr size_t kMaxLineUnits = 1068;
constexpr size_t kMaxPathUnits = 260;

// Each line as written, CR LF included.
std::wstring HeaderLine(const std::wstring& logicalArchiveId, const std::wstring& nextMediumId);
std::wstring EntryLine(wchar_t type, const std::wstring& path, const FILETIME& modified, uint64_t dataBytes,
                       uint64_t itemAddress);
// Only the low 32 bits of the total are kept.
std::wstring TotalLine(uint64_t totalDataBytes);
// The UTF-16LE bytes of a text.
std::string ToBytes(const std::wstring& text);
}  // namespace SEQM_Velmo10Catalog

class SEQM_Velmo10CatalogReader {
public:
    // Asked about each file entry (path, item address); false counts as an
    // error.
    using Checker = std::function<bool(const std::wstring& path, uint64_t itemAddress)>;

    explicit SEQM_Velmo10CatalogReader(Checker checker);

    // More catalogue bytes, split anywhere (also inside a character).
    void Feed(const unsigned char* bytes, size_t count);
    // The end of the text: an unfinished line counts as an error.
    void Finish();
    unsigned Errors() const { return m_errors; }
    unsigned Lines() const { return m_lines; }

private:
    void AddUnit(char16_t unit);
    void EndLine();
    bool ParseHeader(const std::u16string& line) const;
    bool ParseEntry(const std::u16string& line);

    Checker m_checker;
    std::u16string m_line;
    bool m_overflow = false;
    bool m_haveOddByte = false;
    unsigned char m_oddByte = 0;
    unsigned m_lines = 0;
    unsigned m_errors = 0;
};
