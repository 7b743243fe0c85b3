/*
 * Builds wide strings for diagnostics: the computer name, with LOCALHOST when the platform gives
 * none, and a text prefixed with package and local time, null arguments counting as empty.
 */
#include "diag/DIAG_Functions.h"


#include <string>

#include "private/iDIAG_LogFile.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Process.h"

const RWWString DIAG_GetComputerName()
{
    std::wstring name = PlatformComputerName();
    return RWWString(name.empty() ? L"LOCALHOST" : name);
}

RWWString DIAG_PrependPackageAndTime(const char* package, const wchar_t* text)
{
    std::wstring out = PlatformUtf8ToWide(package ? package : "");
    out += L' ';
    out += PlatformUtf8ToWide(iDIAG_LocalTimeStamp());
    out += L' ';
    out += text ? text : L"";
    return RWWString(out);
}
