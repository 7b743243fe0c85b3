#include "COMN/COMN_MessageText.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <sstream>

#include "COMN/COMN_NumberText.h"
#include "win32/Win32Debug.h"
#include "win32/Win32Error.h"
#include "win32/Win32Messages.h"

namespace {

void ReportFormatFailure()
{
    if (IsDebuggerPresent()) {
        char line[64];
        std::snprintf(line, sizeof(line), "FormatMessage error %lu", static_cast<unsigned long>(GetLastError()));
        OutputDebugStringA(line);
    }
}

DWORD LanguageId(DWORD primary, DWORD sub) { return primary | (sub << 10); }

// Moves a message the system allocated into the output, or empties the
// output and reports the failure when there is none.
void TakeMessage(DWORD length, wchar_t* message, RWWString& output)
{
    if (length == 0) {
        output = RWWString();
        ReportFormatFailure();
        return;
    }
    output = RWWString(message, length);
    LocalFree(message);
}

}  // namespace

RWWString COMN_FormatCodeAndParams(int32_t code, const std::vector<RWWString>& params)
{
    RWWString text(L"( code = ");
    text += COMN_ULongToWString(static_cast<uint32_t>(code), 10);
    for (size_t i = 0; i < params.size(); ++i) {
        if (!params[i].isNull()) {
            text += L"; param[";
            text += COMN_ULongToWString(static_cast<uint32_t>(i), 10);
            text += L"] = '";
            text += params[i];
            text += L"'";
        }
    }
    text += L" )";
    return text;
}

namespace {

std::atomic<COMN_MessageTextFunction> g_messageText{&COMN_FormatCodeAndParams};

}  // namespace

COMN_MessageTextFunction COMN_GetMessageTextCallback() { return g_messageText.load(); }

COMN_MessageTextFunction COMN_SetMessageTextCallback(COMN_MessageTextFunction function)
{
    return g_messageText.exchange(function != nullptr ? function : &COMN_FormatCodeAndParams);
}

RWWString COMN_GetMessageText(int32_t code, const std::vector<RWWString>& params)
{
    return COMN_GetMessageTextCallback()(code, params);
}

void COMN_FormatMessage(RWWString& output, const wchar_t* moduleName, DWORD primaryLanguage,
                        DWORD subLanguage, DWORD messageId, ...)
{
    DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER;
    HMODULE module = nullptr;
    if (moduleName != nullptr) {
        flags |= FORMAT_MESSAGE_FROM_HMODULE;
        module = GetModuleHandleW(moduleName);
    } else {
        flags |= FORMAT_MESSAGE_FROM_SYSTEM;
    }
    va_list args;
    va_start(args, messageId);
    wchar_t* message = nullptr;
    DWORD n = 0;
    if (moduleName == nullptr || module != nullptr) {
        n = FormatMessageW(flags, module, messageId, LanguageId(primaryLanguage, subLanguage),
                           reinterpret_cast<LPWSTR>(&message), 0, &args);
    }
    va_end(args);
    TakeMessage(n, message, output);
}

void COMN_FormatMessageToBuffer(const wchar_t* moduleName, DWORD messageId, wchar_t* buffer,
                                DWORD size, DWORD primaryLanguage, DWORD subLanguage, ...)
{
    if (buffer == nullptr) {
        return;
    }
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK;
    HMODULE module = nullptr;
    if (moduleName != nullptr) {
        flags = FORMAT_MESSAGE_FROM_HMODULE;
        module = GetModuleHandleW(moduleName);
    }
    va_list args;
    va_start(args, subLanguage);
    DWORD n = 0;
    if (moduleName == nullptr || module != nullptr) {
        n = FormatMessageW(flags, module, messageId, LanguageId(primaryLanguage, subLanguage), buffer,
                           size, &args);
    }
    va_end(args);
    if (n == 0) {
        if (size > 0) {
            buffer[0] = L'\0';
        }
        ReportFormatFailure();
    }
}

void COMN_GetSystemMessage(DWORD code, RWWString& output)
{
    wchar_t* message = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER, nullptr,
                             code, LANG_USER_DEFAULT, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    TakeMessage(n, message, output);
}

std::wstring COMN_SystemText(DWORD code)
{
    wchar_t text[1024] = {};
    COMN_FormatMessageToBuffer(nullptr, code, text, sizeof text / sizeof text[0], 0, 1);
    return text;
}
