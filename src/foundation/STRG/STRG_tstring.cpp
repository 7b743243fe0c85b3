/*
 * Converts in two calls to the Win32 code page functions: the first asks for the size, the second
 * fills a temporary buffer that is copied into the result and freed. The length -1 makes them read
 * up to the first NUL and count the terminator, so an empty text has size 1 and is no failure.
 */
#include "STRG/STRG_tstring.h"

#include "COMN/COMN_Win32Exception.h"
#include "COMN/COMN_new.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

std::string STRG_ToNarrow(const std::wstring& text)
{
    // UTF-8 needs up to four bytes per character: ask for the size first.
    int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, "?", nullptr);
    char* buffer = size > 0 ? new ("STRG_tstring", 55) char[static_cast<size_t>(size)] : nullptr;
    // A size of 0 leaves the buffer null, so a failure of either call ends up here.
    if (buffer == nullptr ||
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, buffer, size, "?", nullptr) == 0) {
        // Read before the buffer is freed, because later calls may change the thread's last error.
        DWORD error = GetLastError();
        delete[] buffer;
        throw COMN_Win32Exception(static_cast<int32_t>(error), L"WideCharToMultiByte failed.",
                                  L"STRG_tstring", 69);
    }
    std::string result(buffer);
    delete[] buffer;
    return result;
}

std::wstring STRG_ToWide(const std::string& text)
{
    // Counted in wide characters, not bytes: "ab" gives 3 with its terminator.
    int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    wchar_t* buffer = size > 0 ? new ("STRG_tstring", 82) wchar_t[static_cast<size_t>(size)] : nullptr;
    if (buffer == nullptr || MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, buffer, size) == 0) {
        DWORD error = GetLastError();
        delete[] buffer;
        throw COMN_Win32Exception(static_cast<int32_t>(error), L"MultiByteToWideChar failed.",
                                  L"STRG_tstring", 92);
    }
    std::wstring result(buffer);
    delete[] buffer;
    return result;
}
