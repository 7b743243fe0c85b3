#include "COMN/COMN_CLibException.h"

#include <cstring>
#include <cwchar>

COMN_CLibException::COMN_CLibException(int32_t code, const wchar_t* text, const wchar_t* sourceFile,
                                       int32_t line)
    : COMN_Exception(code, text, sourceFile, line)
{
}

const wchar_t* COMN_CLibException::GetText() const
{
    wchar_t* buffer = TextBuffer();
    if (buffer[0] != L'\0') {
        return buffer;
    }
    const char* text = std::strerror(GetCode());
    if (text == nullptr || *text == '\0') {
        text = "Error unknown to strerror";
    }
    size_t i = 0;
    for (; text[i] != '\0' && i < kTextSize - 1; ++i) {
        buffer[i] = static_cast<wchar_t>(static_cast<unsigned char>(text[i]));
    }
    buffer[i] = L'\0';
    return buffer;
}
