#pragma once
// The Windows registry editor's text form ("Windows Registry Editor Version
// 5.00"): key sections "[path]" and "[-path]", value lines "name"=data,
// @=data and "name"=-. Data are "text" (REG_SZ), dword:xxxxxxxx, hex:bytes
// (REG_BINARY) or hex(type):bytes with the Windows byte layout (UTF-16LE
// for texts); long byte lists continue on the next line after ",\".
#include <string>
#include <vector>

#include "KeyPath.h"

extern const wchar_t* const kRegHeader;

// The "name"=data line of a value (stored bytes in the Windows layout);
// false when the value cannot be written as a line (a line break in its name).
bool FormatValueLine(const std::wstring& name, DWORD type, const std::string& stored, std::wstring& line,
                     std::string& error);

struct RegOperation {
    enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue };
    Kind kind = kCreateKey;
    KeyPath key;
    std::wstring name;
    DWORD type = REG_NONE;
    std::string stored;
    size_t line = 0;
};

// The most data a value may hold, in the stored (Windows) layout: the
// Windows registry's limit for a value in its standard format, 1 MB. An
// import refuses a larger value with its key and line.
inline constexpr size_t kMaxValueBytes = 1024 * 1024;
// The longest line a value within that limit needs: a byte list on one
// line takes three characters a byte; a text at most two (an escape) a
// UTF-16 unit of its two bytes; blanks have the rest. In the file's units:
// bytes of UTF-8, 16-bit units of UTF-16.
inline constexpr size_t kMaxLineUnits = 4 * kMaxValueBytes;

// Reads a text (UTF-8, or UTF-16LE after its byte order mark) into
// operations as its bytes come in, one line at a time: a line, or a byte
// list over several lines, that holds a value past the limit is refused
// before the rest of it is read or kept. The first fault ends the reading
// with "line N: message".
class RegTextReader {
public:
    explicit RegTextReader(std::vector<RegOperation>& operations);

    // False at the first fault (Error); later calls change nothing.
    bool Feed(const char* data, size_t size);
    // The end of the text.
    bool Finish();
    const std::string& Error() const { return m_error; }

private:
    enum class Encoding { kUnknown, kUtf8, kUtf16 };

    bool TakeByteOrderMark(bool ended);
    bool Decode(const std::string& bytes, std::wstring& text);
    bool Line(const std::string& bytes);
    bool KeyLine(size_t number, const std::wstring& line);
    bool ValueLine(size_t number, const std::wstring& line);
    bool ContinuesOnNextLine() const;
    bool Continue(const std::wstring& text);
    bool CompactByteList(size_t from);
    bool EndValue();
    bool ValueTooLarge();
    bool LineTooLong();
    bool Fail(const std::string& message);
    bool FailAt(size_t line, const std::string& message);

    std::vector<RegOperation>& m_operations;
    std::string m_error;
    bool m_failed = false;
    Encoding m_encoding = Encoding::kUnknown;
    std::string m_bytes;      // the line that has not ended yet
    size_t m_scanned = 0;     // of m_bytes, looked at for a line end
    size_t m_lineNumber = 0;  // of the last line read
    bool m_headerSeen = false;
    bool m_inKey = false;
    KeyPath m_key;              // of the last key line
    bool m_readingValue = false;  // a value line was read; its data may go on
    RegOperation m_value;       // the value being read
    std::wstring m_data;        // its data so far
};

// The whole text at once (RegTextReader).
bool ParseRegText(const std::string& bytes, std::vector<RegOperation>& operations, std::string& error);
