#include "RegText.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "win32/Win32CodePage.h"

const wchar_t* const kRegHeader = L"Windows Registry Editor Version 5.00";

namespace {

constexpr size_t kHexLineWidth = 77;
// "hex(ffffffff):", the longest type of a byte list.
constexpr size_t kLongestHexType = 14;

std::wstring Quoted(const std::wstring& text)
{
    std::wstring quoted = L"\"";
    for (wchar_t c : text) {
        if (c == L'\\' || c == L'"') {
            quoted.push_back(L'\\');
        }
        quoted.push_back(c);
    }
    quoted.push_back(L'"');
    return quoted;
}

bool HasLineBreak(const std::wstring& text) { return text.find_first_of(L"\r\n") != std::wstring::npos; }

// A REG_SZ is written as a quoted text only when reading that back gives the
// same bytes: one NUL at its end and nothing a line cannot carry.
bool PlainText(const std::string& stored, std::wstring& text)
{
    if (stored.size() < 2 || stored.size() % 2 != 0) {
        return false;
    }
    std::string bytes = PlatformRegistryInterfaceData(REG_SZ, stored);
    text.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
    if (text.empty() || text.back() != L'\0') {
        return false;
    }
    text.pop_back();
    for (wchar_t c : text) {
        if (c == L'\0' || c == L'\r' || c == L'\n' || (c >= 0xD800 && c <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

std::wstring HexBytes(std::wstring line, const std::string& bytes)
{
    static const wchar_t digits[] = L"0123456789abcdef";
    size_t lineStart = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            if (line.size() - lineStart + 3 > kHexLineWidth) {
                line += L",\\\n  ";
                lineStart = line.size() - 2;
            } else {
                line.push_back(L',');
            }
        }
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        line.push_back(digits[b >> 4]);
        line.push_back(digits[b & 0xF]);
    }
    return line;
}

std::wstring Trim(const std::wstring& text)
{
    size_t start = text.find_first_not_of(L" \t");
    if (start == std::wstring::npos) {
        return std::wstring();
    }
    size_t end = text.find_last_not_of(L" \t");
    return text.substr(start, end - start + 1);
}

// Reads a quoted text at position (on its opening quote); false on a bad escape or no closing quote.
bool ReadQuoted(const std::wstring& line, size_t& position, std::wstring& text, std::string& error)
{
    text.clear();
    for (size_t i = position + 1; i < line.size(); ++i) {
        wchar_t c = line[i];
        if (c == L'"') {
            position = i + 1;
            return true;
        }
        if (c == L'\\') {
            if (i + 1 >= line.size() || (line[i + 1] != L'\\' && line[i + 1] != L'"')) {
                error = "a backslash in quotes must be followed by a backslash or a quote";
                return false;
            }
            c = line[++i];
        }
        text.push_back(c);
    }
    error = "a quoted text has no closing quote";
    return false;
}

int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9') return c - L'0';
    if (c >= L'a' && c <= L'f') return c - L'a' + 10;
    if (c >= L'A' && c <= L'F') return c - L'A' + 10;
    return -1;
}

bool ParseHexList(const std::wstring& list, std::string& bytes, std::string& error)
{
    bytes.clear();
    std::wstring compact;
    for (wchar_t c : list) {
        if (!std::iswspace(static_cast<wint_t>(c))) {
            compact.push_back(c);
        }
    }
    if (compact.empty()) {
        return true;
    }
    size_t start = 0;
    for (;;) {
        size_t end = compact.find(L',', start);
        std::wstring item = compact.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (item.size() != 2 || HexDigit(item[0]) < 0 || HexDigit(item[1]) < 0) {
            error = "'" + PlatformWideToUtf8(item) + "' is not a byte of two hex digits";
            return false;
        }
        bytes.push_back(static_cast<char>(HexDigit(item[0]) * 16 + HexDigit(item[1])));
        if (end == std::wstring::npos) {
            return true;
        }
        start = end + 1;
    }
}

bool ParseData(const std::wstring& data, RegOperation& operation, std::string& error)
{
    if (data == L"-") {
        operation.kind = RegOperation::kDeleteValue;
        return true;
    }
    operation.kind = RegOperation::kSetValue;
    if (!data.empty() && data[0] == L'"') {
        size_t position = 0;
        std::wstring text;
        if (!ReadQuoted(data, position, text, error)) {
            return false;
        }
        if (position != data.size()) {
            error = "text after the closing quote";
            return false;
        }
        text.push_back(L'\0');
        operation.type = REG_SZ;
        return PlatformRegistryStoredData(REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                                          static_cast<DWORD>(text.size() * sizeof(wchar_t)), operation.stored);
    }
    if (data.compare(0, 6, L"dword:") == 0) {
        std::wstring digits = data.substr(6);
        DWORD number = 0;
        if (digits.empty() || digits.size() > 8) {
            error = "a dword needs 1 to 8 hex digits";
            return false;
        }
        for (wchar_t c : digits) {
            if (HexDigit(c) < 0) {
                error = "a dword needs 1 to 8 hex digits";
                return false;
            }
            number = number * 16 + static_cast<DWORD>(HexDigit(c));
        }
        operation.type = REG_DWORD;
        operation.stored.assign(reinterpret_cast<const char*>(&number), sizeof(number));
        return true;
    }
    if (data.compare(0, 4, L"hex:") == 0) {
        operation.type = REG_BINARY;
        return ParseHexList(data.substr(4), operation.stored, error);
    }
    if (data.compare(0, 4, L"hex(") == 0) {
        size_t close = data.find(L"):", 4);
        std::wstring digits = close == std::wstring::npos ? std::wstring() : data.substr(4, close - 4);
        if (digits.empty() || digits.size() > 8) {
            error = "hex(type) needs the type as 1 to 8 hex digits";
            return false;
        }
        DWORD type = 0;
        for (wchar_t c : digits) {
            if (HexDigit(c) < 0) {
                error = "hex(type) needs the type as 1 to 8 hex digits";
                return false;
            }
            type = type * 16 + static_cast<DWORD>(HexDigit(c));
        }
        operation.type = type;
        if (!ParseHexList(data.substr(close + 2), operation.stored, error)) {
            return false;
        }
        if ((type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) && operation.stored.size() % 2 != 0) {
            error = "text data must have an even number of bytes";
            return false;
        }
        return true;
    }
    error = "the data must be a quoted text, dword:, hex: or hex(type):, or - to delete";
    return false;
}

}  // namespace

bool FormatValueLine(const std::wstring& name, DWORD type, const std::string& stored, std::wstring& line,
                     std::string& error)
{
    if (HasLineBreak(name)) {
        error = "the value name '" + PlatformWideToUtf8(name) + "' holds a line break";
        return false;
    }
    line = (name.empty() ? L"@" : Quoted(name)) + L"=";
    std::wstring text;
    if (type == REG_SZ && PlainText(stored, text)) {
        line += Quoted(text);
    } else if (type == REG_DWORD && stored.size() == sizeof(DWORD)) {
        DWORD number = 0;
        std::memcpy(&number, stored.data(), sizeof(number));
        wchar_t digits[16];
        std::swprintf(digits, 16, L"dword:%08x", number);
        line += digits;
    } else if (type == REG_BINARY) {
        line = HexBytes(line + L"hex:", stored);
    } else {
        wchar_t prefix[24];
        std::swprintf(prefix, 24, L"hex(%x):", type);
        line = HexBytes(line + prefix, stored);
    }
    return true;
}

RegTextReader::RegTextReader(std::vector<RegOperation>& operations) : m_operations(operations) {}

bool RegTextReader::Fail(const std::string& message)
{
    m_error = message;
    m_failed = true;
    return false;
}

bool RegTextReader::FailAt(size_t line, const std::string& message)
{
    return Fail("line " + std::to_string(line) + ": " + message);
}

bool RegTextReader::Feed(const char* data, size_t size)
{
    if (m_failed) {
        return false;
    }
    m_bytes.append(data, size);
    if (m_encoding == Encoding::kUnknown && !TakeByteOrderMark(false)) {
        return true;
    }
    const size_t unit = m_encoding == Encoding::kUtf16 ? 2 : 1;
    size_t start = 0;
    for (size_t at = m_scanned; at + unit <= m_bytes.size(); at += unit) {
        if (m_bytes[at] != '\n' || (unit == 2 && m_bytes[at + 1] != '\0')) {
            continue;
        }
        if ((at - start) / unit > kMaxLineUnits) {
            return LineTooLong();
        }
        if (!Line(m_bytes.substr(start, at - start))) {
            return false;
        }
        start = at + unit;
    }
    m_bytes.erase(0, start);
    m_scanned = m_bytes.size() - m_bytes.size() % unit;
    // A line is read whole before it is looked at: one longer than any
    // value within the limit needs is refused while it comes in.
    return m_bytes.size() / unit <= kMaxLineUnits || LineTooLong();
}

bool RegTextReader::LineTooLong()
{
    const std::string where = m_inKey ? " of " + PlatformWideToUtf8(m_key.Full()) : std::string();
    return FailAt(m_lineNumber + 1, "a line" + where + " longer than " + std::to_string(kMaxLineUnits) +
                                        " characters: no value within a registry value's limit of " +
                                        std::to_string(kMaxValueBytes) + " bytes needs one");
}

bool RegTextReader::Finish()
{
    if (m_failed) {
        return false;
    }
    if (m_encoding == Encoding::kUnknown) {
        TakeByteOrderMark(true);
    }
    if (m_encoding == Encoding::kUtf16 && m_bytes.size() % 2 != 0) {
        return Fail("the UTF-16 text ends in the middle of a character (its byte count is odd)");
    }
    // The text after the last line end is a line too, even when empty.
    if (m_bytes.size() / (m_encoding == Encoding::kUtf16 ? 2 : 1) > kMaxLineUnits) {
        return LineTooLong();
    }
    if (!Line(m_bytes) || !EndValue()) {
        return false;
    }
    m_bytes.clear();
    if (!m_headerSeen) {
        return Fail("the text must begin with \"" + PlatformWideToUtf8(kRegHeader) + "\"");
    }
    return true;
}

// UTF-16LE after its byte order mark, else UTF-8 (with or without one).
// False while too few bytes have come to tell, unless the text has ended.
bool RegTextReader::TakeByteOrderMark(bool ended)
{
    if (m_bytes.compare(0, 2, "\xFF\xFE") == 0) {
        m_encoding = Encoding::kUtf16;
        m_bytes.erase(0, 2);
        return true;
    }
    const std::string utf8Mark = "\xEF\xBB\xBF";
    const size_t known = std::min(m_bytes.size(), utf8Mark.size());
    if (!ended && m_bytes.compare(0, known, utf8Mark, 0, known) == 0 && known < utf8Mark.size()) {
        return false;  // the start of either mark: wait for more
    }
    if (!ended && m_bytes.size() < 2 && m_bytes.compare(0, 1, "\xFF") == 0) {
        return false;
    }
    m_encoding = Encoding::kUtf8;
    if (m_bytes.compare(0, utf8Mark.size(), utf8Mark) == 0) {
        m_bytes.erase(0, utf8Mark.size());
    }
    return true;
}

// One line's bytes (without its line feed) as text; unpaired surrogates of
// UTF-16 are kept, as the store keeps them in data.
bool RegTextReader::Decode(const std::string& bytes, std::wstring& text)
{
    if (m_encoding == Encoding::kUtf16) {
        std::string wide = PlatformRegistryInterfaceData(REG_SZ, bytes);
        text.assign(wide.size() / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), wide.data(), text.size() * sizeof(wchar_t));
        return true;
    }
    text.clear();
    if (bytes.empty()) {
        return true;
    }
    const int length = static_cast<int>(bytes.size());  // a line is far shorter than INT_MAX
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (size <= 0) {
        return Fail("the text is neither UTF-8 nor UTF-16 with a byte order mark");
    }
    text.assign(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), length, text.data(), size);
    return true;
}

bool RegTextReader::Line(const std::string& bytes)
{
    const size_t number = ++m_lineNumber;
    std::wstring text;
    if (!Decode(bytes, text)) {
        return false;
    }
    if (!text.empty() && text.back() == L'\r') {
        text.pop_back();
    }
    if (m_readingValue) {
        return Continue(text);
    }
    std::wstring line = Trim(text);
    if (line.empty() || line[0] == L';') {
        return true;
    }
    if (!m_headerSeen) {
        if (line != kRegHeader) {
            return FailAt(number, "the text must begin with \"" + PlatformWideToUtf8(kRegHeader) + "\"");
        }
        m_headerSeen = true;
        return true;
    }
    if (line[0] == L'[') {
        return KeyLine(number, line);
    }
    if (!m_inKey) {
        return FailAt(number, "a value line must follow a key line");
    }
    return ValueLine(number, line);
}

bool RegTextReader::KeyLine(size_t number, const std::wstring& line)
{
    if (line.back() != L']') {
        return FailAt(number, "a key line must end with ']'");
    }
    bool remove = line.size() > 1 && line[1] == L'-';
    std::wstring name = line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2));
    RegOperation operation;
    operation.line = number;
    operation.kind = remove ? RegOperation::kDeleteKey : RegOperation::kCreateKey;
    std::string error;
    if (!ParseKeyPath(name, operation.key, error, NameUse::kNew)) {
        return FailAt(number, error);
    }
    if (remove && operation.key.subKey.empty()) {
        return FailAt(number, "a hive cannot be deleted");
    }
    m_inKey = !remove;
    m_key = operation.key;
    m_operations.push_back(std::move(operation));
    return true;
}

bool RegTextReader::ValueLine(size_t number, const std::wstring& line)
{
    m_value = RegOperation();
    m_value.line = number;
    m_value.key = m_key;
    size_t position = 0;
    std::string error;
    if (line[0] == L'@') {
        position = 1;
    } else if (line[0] == L'"') {
        if (!ReadQuoted(line, position, m_value.name, error) || !CheckValueName(m_value.name, error)) {
            return FailAt(number, error);
        }
    } else {
        return FailAt(number, "a value line must begin with a quoted name or @");
    }
    std::wstring rest = Trim(line.substr(position));
    if (rest.empty() || rest[0] != L'=') {
        return FailAt(number, "the value name must be followed by '='");
    }
    m_data = Trim(rest.substr(1));
    m_readingValue = true;
    if (!ContinuesOnNextLine()) {
        return EndValue();
    }
    return CompactByteList(0);
}

// Byte lists go on over lines that end with a backslash.
bool RegTextReader::ContinuesOnNextLine() const { return m_data.compare(0, 3, L"hex") == 0 && m_data.back() == L'\\'; }

bool RegTextReader::Continue(const std::wstring& text)
{
    m_data.pop_back();
    const size_t appended = m_data.size();
    m_data += Trim(text);
    return CompactByteList(appended);
}

// The blanks of a byte list being read from `from` on are left out (the
// list's reading skips them), so that what is kept of a list of n bytes is
// its type and 3n - 1 characters: a list longer than the limit allows is
// refused while its lines come in.
bool RegTextReader::CompactByteList(size_t from)
{
    const size_t colon = m_data.find(L':');
    if (colon == std::wstring::npos || colon >= kLongestHexType) {
        // A type cut by a line end is read on; a longer one is no type, and
        // the list's reading refuses the data.
        const bool typeGoesOn = m_data.size() < kLongestHexType && ContinuesOnNextLine();
        return typeGoesOn || EndValue();
    }
    const auto blank = [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
    const auto start = m_data.begin() + static_cast<std::ptrdiff_t>(std::max(from, colon + 1));
    m_data.erase(std::remove_if(start, m_data.end(), blank), m_data.end());
    if (m_data.size() > kLongestHexType + 3 * kMaxValueBytes) {
        return ValueTooLarge();
    }
    return ContinuesOnNextLine() || EndValue();
}

bool RegTextReader::EndValue()
{
    if (!m_readingValue) {
        return true;
    }
    m_readingValue = false;
    std::string error;
    if (!ParseData(m_data, m_value, error)) {
        return FailAt(m_value.line, error);
    }
    m_data.clear();
    m_data.shrink_to_fit();
    if (m_value.stored.size() > kMaxValueBytes) {
        return ValueTooLarge();
    }
    m_operations.push_back(std::move(m_value));
    return true;
}

bool RegTextReader::ValueTooLarge()
{
    return FailAt(m_value.line, "the value '" + PlatformWideToUtf8(m_value.name) + "' of " +
                                    PlatformWideToUtf8(m_value.key.Full()) + " holds more than " +
                                    std::to_string(kMaxValueBytes) + " bytes, a registry value's limit");
}

bool ParseRegText(const std::string& bytes, std::vector<RegOperation>& operations, std::string& error)
{
    RegTextReader reader(operations);
    if (!reader.Feed(bytes.data(), bytes.size()) || !reader.Finish()) {
        error = reader.Error();
        return false;
    }
    return true;
}
