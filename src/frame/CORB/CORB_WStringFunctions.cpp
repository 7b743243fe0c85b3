#include "CORB/CORB_WStringFunctions.h"

#include "win32/Win32CodePage.h"

std::u16string CORB_ToUtf16Units(const RWWString& text) { return PlatformWideToUtf16(text.std()); }

RWWString CORB_FromUtf16Units(const std::u16string& units) { return RWWString(PlatformUtf16ToWide(units)); }

size_t CORB_WStringToRWWString(RWWString& out, const CORB::idlWString& sequence)
{
    out = CORB_FromUtf16Units(CORB_GetUnits(sequence, sequence.length()));
    return sequence.length();
}

size_t CORB_RWWStringToWString(CORB::idlWString& sequence, const RWWString& text)
{
    std::u16string units = CORB_ToUtf16Units(text);
    CORB_SetUnits(sequence, units);
    return units.size();
}

size_t CORB_WCharsToWString(CORB::idlWString& sequence, const wchar_t* text)
{
    return CORB_RWWStringToWString(sequence, RWWString(text ? text : L""));
}

size_t CORB_CharsToWString(CORB::idlWString& sequence, const char* text)
{
    return CORB_RWWStringToWString(sequence, RWWString(PlatformUtf8ToWide(text ? text : "")));
}

size_t CORB_WStringPrepend(CORB::idlWString& sequence, const RWWString& text)
{
    if (text.length() == 0) {
        return 0;
    }
    std::u16string front = CORB_ToUtf16Units(text);
    CORB_SetUnits(sequence, front + CORB_GetUnits(sequence, sequence.length()));
    return front.size();
}
