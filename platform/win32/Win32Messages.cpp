/*
 * Builds Win32 message texts and provides the local heap calls that go with them. Both
 * FormatMessage forms run BuildMessage, which picks the text and fills in its inserts as wide
 * characters, and then Deliver, which writes to the caller's buffer or to a new block. A block
 * from Deliver comes from LocalAlloc and is the caller's to release with LocalFree. Failures
 * return 0 with the last error set.
 */
#include "win32/Win32Messages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

// Both macros must be defined ahead of the include, which sees only what was defined before it.
#define VELMO_MESSAGE_TABLE_FUNCTION PlatformSystemMessages
#define VELMO_MESSAGE_TABLE_FILE "win32/Win32Messages.def"
#include "win32/Win32MessageTableSource.inc"

namespace {

// Expands the percent sequences: "%2 in %1%n" with the arguments "a" and "b" becomes "b in a" and
// a line break. When inserts are ignored or there are no arguments, the text comes back unchanged,
// %n included.
std::wstring Inserted(const std::wstring& text, DWORD flags, va_list* args, bool wideInserts)
{
    if ((flags & FORMAT_MESSAGE_IGNORE_INSERTS) || args == nullptr) {
        return text;
    }
    // Inserts are strings taken in the order of their numbers (%1 first);
    // the system's callers pass nothing else.
    std::wstring inserts[100];
    int fetched = 0;
    va_list copy;
    // Works on a copy, so the caller's list is not advanced.
    va_copy(copy, *args);
    // A va_list can only be read forwards, so asking for %3 first also reads and keeps 1 and 2.
    // The caller must pass at least as many strings as the highest number used. Slot 0 stays
    // empty.
    auto insertAt = [&](int n) -> const std::wstring& {
        while (fetched < n) {
            ++fetched;
            if (wideInserts) {
                const wchar_t* s = va_arg(copy, const wchar_t*);
                inserts[fetched] = s ? s : L"";
            } else {
                const char* s = va_arg(copy, const char*);
                inserts[fetched] = s ? PlatformUtf8ToWide(s) : L"";
            }
        }
        return inserts[n];
    };
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c != L'%' || i + 1 >= text.size()) {
            out += c;
            continue;
        }
        wchar_t d = text[i + 1];
        if (d >= L'1' && d <= L'9') {
            int n = d - L'0';
            ++i;
            // At most two digits are taken, which keeps the number within the 100 slots: "%123" is
            // insert 12 followed by a plain 3.
            if (i + 1 < text.size() && text[i + 1] >= L'0' && text[i + 1] <= L'9') {
                n = n * 10 + (text[++i] - L'0');
            }
            out += insertAt(n);
        } else {
            ++i;
            switch (d) {
            case L'n': out += L"\r\n"; break;
            case L'r': out += L'\r'; break;
            case L't': out += L'\t'; break;
            case L'b': out += L' '; break;
            // %0 ends the message; whatever follows it is dropped.
            case L'0': i = text.size(); break;
            default: out += d; break;  // %% %. %! and the rest stand for themselves
            }
        }
    }
    va_end(copy);
    return out;
}

// Shared body of the A and W forms; answers false with the last error set.
bool BuildMessage(DWORD flags, LPCVOID source, DWORD messageId, bool wideCall,
                  va_list* args, std::wstring& out)
{
    std::wstring text;
    // A string source wins over the other flags. A module flag with a null source falls through to
    // the system table.
    if (flags & FORMAT_MESSAGE_FROM_STRING) {
        if (source == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        text = wideCall ? std::wstring(static_cast<const wchar_t*>(source))
                          : PlatformUtf8ToWide(static_cast<const char*>(source));
    } else if ((flags & FORMAT_MESSAGE_FROM_HMODULE) && source != nullptr) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    } else if (flags & FORMAT_MESSAGE_FROM_SYSTEM) {
        const char* found = Win32SystemMessageText(messageId);
        if (found == nullptr) {
            SetLastError(ERROR_MR_MID_NOT_FOUND);
            return false;
        }
        text = PlatformUtf8ToWide(found);
        // System texts get a closing line break unless a width bit is set.
        if ((flags & FORMAT_MESSAGE_MAX_WIDTH_MASK) == 0) {
            text += L"\r\n";
        }
    } else {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    out = Inserted(text, flags, args, wideCall);
    return true;
}

// Returns the length in Char units without the terminator.
template <typename Char>
DWORD Deliver(DWORD flags, const std::basic_string<Char>& text, Char* buffer, DWORD size)
{
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        if (buffer == nullptr) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Here size is a minimum, and buffer really points to a pointer that receives the block.
        // The zeroed memory supplies the terminator.
        size_t bytes = (std::max<size_t>(text.size() + 1, size)) * sizeof(Char);
        Char* block = static_cast<Char*>(LocalAlloc(LMEM_ZEROINIT, bytes));
        if (block == nullptr) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::copy(text.begin(), text.end(), block);
        *reinterpret_cast<Char**>(buffer) = block;
        return static_cast<DWORD>(text.size());
    }
    // The terminator needs room too: "abc" fits a size of 4 but not 3. Nothing is cut short.
    if (buffer == nullptr || text.size() + 1 > size) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

}  // namespace

const char* Win32SystemMessageText(DWORD code) { return PlatformSystemMessages().Text(code); }

DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD, LPWSTR buffer,
                     DWORD size, va_list* arguments)
{
    std::wstring text;
    if (!BuildMessage(flags, source, messageId, true, arguments, text)) {
        return 0;
    }
    return Deliver<wchar_t>(flags, text, buffer, size);
}

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD, LPSTR buffer,
                     DWORD size, va_list* arguments)
{
    std::wstring text;
    if (!BuildMessage(flags, source, messageId, false, arguments, text)) {
        return 0;
    }
    // Converted before delivery, so size and result count UTF-8 bytes.
    return Deliver<char>(flags, PlatformWideToUtf8(text), buffer, size);
}

HLOCAL LocalAlloc(UINT flags, size_t bytes)
{
    // Zero bytes become one, because malloc(0) may return null, which callers would take for
    // failure.
    void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
    if (p == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return p;
}

HLOCAL LocalFree(HLOCAL memory)
{
    std::free(memory);
    return nullptr;
}

HMODULE GetModuleHandleW(LPCWSTR)
{
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE GetModuleHandleA(LPCSTR)
{
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}
