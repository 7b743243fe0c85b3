/*
 * Reads one section of an INI file as a list of NUL-ended entries closed by one more NUL. The
 * whole file is read into bytes, decoded to wide text by its byte order mark, cut into lines and
 * filtered down to the wanted section. The file is opened and read again on every call, so nothing
 * is cached and edits show at once.
 */
#include "win32/Win32Profile.h"

#include <algorithm>
#include <string>
#include <vector>

#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32File.h"
#include "win32/Win32Handle.h"
#include "win32/Win32PathMap.h"
#include "win32/Win32Security.h"

namespace {

bool ReadWhole(LPCWSTR fileName, std::string& bytes)
{
    HANDLE file = CreateFileW(fileName, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    char chunk[65536];
    DWORD read = 0;
    bool ok = true;
    // A successful read of zero bytes is the end of the file. A failed read also ends the loop,
    // but leaves ok false, and the caller then drops the part already read.
    while ((ok = ReadFile(file, chunk, sizeof(chunk), &read, nullptr) != FALSE) && read > 0) {
        bytes.append(chunk, read);
    }
    CloseHandle(file);
    return ok;
}

// FF FE marks little-endian UTF-16, where the bytes 41 00 make the unit 0x0041. Other input is
// taken as UTF-8, with its mark removed if present.
std::wstring Decoded(const std::string& bytes)
{
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string units;
        // Requiring a full pair drops an odd last byte instead of reading past the end.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                  (static_cast<unsigned char>(bytes[i + 1]) << 8)));
        }
        return PlatformUtf16ToWide(units);
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        return PlatformUtf8ToWide(bytes.substr(3));
    }
    return PlatformUtf8ToWide(bytes);
}

std::wstring Trimmed(const std::wstring& text)
{
    size_t first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos) {
        return std::wstring();
    }
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

std::vector<std::wstring> Lines(const std::wstring& text)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    // Allowing start to equal the size yields a last empty line after a closing newline;
    // SectionEntries skips it.
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!line.empty() && line.back() == L'\r') {
            line.pop_back();
        }
        lines.push_back(line);
        if (end == std::wstring::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

// The section's entries, in file order.
std::vector<std::wstring> SectionEntries(const std::wstring& text, const std::wstring& section)
{
    std::vector<std::wstring> entries;
    bool inside = false;
    bool seen = false;
    for (const std::wstring& raw : Lines(text)) {
        std::wstring line = Trimmed(raw);
        if (line.empty() || line[0] == L';') {
            continue;
        }
        if (line[0] == L'[') {
            size_t close = line.find(L']');
            // A header without a closing bracket takes the rest of the line as its name.
            std::wstring name = Trimmed(line.substr(1, close == std::wstring::npos ? std::wstring::npos : close - 1));
            // Only the first section of that name counts; a later one with the same name closes it
            // without adding entries.
            inside = !seen && PlatformNamesEqual(name, section);
            seen = seen || inside;
            continue;
        }
        if (!inside) {
            continue;
        }
        size_t equals = line.find(L'=');
        // Blanks go from both sides of the first equals sign only, so "a = b = c" becomes "a=b =
        // c". A line without one is kept whole.
        entries.push_back(equals == std::wstring::npos
                              ? line
                              : Trimmed(line.substr(0, equals)) + L"=" + Trimmed(line.substr(equals + 1)));
    }
    return entries;
}

}  // namespace

DWORD GetPrivateProfileSectionW(LPCWSTR section, LPWSTR buffer, DWORD size, LPCWSTR fileName)
{
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    buffer[0] = L'\0';
    // One character cannot hold the two NULs of an empty list. Returning here also keeps size - 2
    // below from wrapping around.
    if (size == 1) {
        return 0;
    }
    buffer[1] = L'\0';
    std::string bytes;
    if (section == nullptr || fileName == nullptr || !ReadWhole(fileName, bytes)) {
        return 0;
    }
    // The entries, each with its NUL, must leave room for the list's NUL.
    DWORD used = 0;
    for (const std::wstring& entry : SectionEntries(Decoded(bytes), section)) {
        // With size 8, "a=1" uses 4 characters; a second "b=2" would bring it to 8, above the 7
        // allowed, so the result is 6. With size 9 both fit and the result is 8.
        if (used + entry.size() + 1 > size - 1) {
            // The entries that fit stay a whole list.
            buffer[used] = L'\0';
            buffer[size - 2] = L'\0';
            buffer[size - 1] = L'\0';
            return size - 2;
        }
        std::copy(entry.begin(), entry.end(), buffer + used);
        used += static_cast<DWORD>(entry.size());
        buffer[used++] = L'\0';
    }
    buffer[used] = L'\0';
    return used;
}
