#include "RegText.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <cwctype>

#include "win32/Win32CodePage.h"

const wchar_t* const kRegHeader = L"Windows Registry Editor Version 5.00";

namespace {

constexpr size_t kHexLineWidth = 77;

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

// UTF-16LE after its byte order mark, else UTF-8 (with or without one).
// Unpaired surrogates of UTF-16 are kept, as the store keeps them in data;
// a text cut in the middle of a unit, invalid UTF-8 and texts the decoder's
// int lengths cannot carry are refused.
bool Decode(const std::string& bytes, std::wstring& text, std::string& error)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
        if (bytes.size() % 2 != 0) {
            error = "the UTF-16 text ends in the middle of a character (its byte count is odd)";
            return false;
        }
        std::string wide = PlatformRegistryInterfaceData(REG_SZ, bytes.substr(2));
        text.assign(wide.size() / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), wide.data(), text.size() * sizeof(wchar_t));
        return true;
    }
    std::string utf8 = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    text.clear();
    if (utf8.empty()) {
        return true;
    }
    error = "the text is neither UTF-8 nor UTF-16 with a byte order mark";
    if (utf8.size() > static_cast<size_t>(INT_MAX)) {
        error = "the text is larger than " + std::to_string(INT_MAX) + " bytes";
        return false;
    }
    int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (size <= 0) {
        return false;
    }
    text.assign(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
    return true;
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

bool ParseRegText(const std::string& bytes, std::vector<RegOperation>& operations, std::string& error)
{
    std::wstring text;
    if (!Decode(bytes, text, error)) {
        return false;
    }
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!line.empty() && line.back() == L'\r') {
            line.pop_back();
        }
        lines.push_back(std::move(line));
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 1;
    }

    bool headerSeen = false;
    bool inKey = false;
    KeyPath current;
    for (size_t i = 0; i < lines.size(); ++i) {
        size_t number = i + 1;
        auto fail = [&](const std::string& message) {
            error = "line " + std::to_string(number) + ": " + message;
            return false;
        };
        std::wstring line = Trim(lines[i]);
        if (line.empty() || line[0] == L';') {
            continue;
        }
        if (!headerSeen) {
            if (line != kRegHeader) {
                return fail("the text must begin with \"" + PlatformWideToUtf8(kRegHeader) + "\"");
            }
            headerSeen = true;
            continue;
        }
        if (line[0] == L'[') {
            if (line.back() != L']') {
                return fail("a key line must end with ']'");
            }
            bool remove = line.size() > 1 && line[1] == L'-';
            std::wstring name = line.substr(remove ? 2 : 1, line.size() - (remove ? 3 : 2));
            RegOperation operation;
            operation.line = number;
            operation.kind = remove ? RegOperation::kDeleteKey : RegOperation::kCreateKey;
            if (!ParseKeyPath(name, operation.key, error, NameUse::kNew)) {
                return fail(error);
            }
            if (remove && operation.key.subKey.empty()) {
                return fail("a hive cannot be deleted");
            }
            inKey = !remove;
            current = operation.key;
            operations.push_back(std::move(operation));
            continue;
        }
        if (!inKey) {
            return fail("a value line must follow a key line");
        }
        RegOperation operation;
        operation.line = number;
        operation.key = current;
        size_t position = 0;
        if (line[0] == L'@') {
            position = 1;
        } else if (line[0] == L'"') {
            if (!ReadQuoted(line, position, operation.name, error) || !CheckValueName(operation.name, error)) {
                return fail(error);
            }
        } else {
            return fail("a value line must begin with a quoted name or @");
        }
        std::wstring rest = Trim(line.substr(position));
        if (rest.empty() || rest[0] != L'=') {
            return fail("the value name must be followed by '='");
        }
        std::wstring data = Trim(rest.substr(1));
        // Byte lists go on over lines that end with a backslash.
        while (data.compare(0, 3, L"hex") == 0 && !data.empty() && data.back() == L'\\' && i + 1 < lines.size()) {
            data.pop_back();
            data += Trim(lines[++i]);
        }
        if (!ParseData(data, operation, error)) {
            return fail(error);
        }
        operations.push_back(std::move(operation));
    }
    if (!headerSeen) {
        error = "the text must begin with \"" + PlatformWideToUtf8(kRegHeader) + "\"";
        return false;
    }
    return true;
}
