#include "diag/DIAG_Functions.h"

#include <unistd.h>

#include <cctype>
#include <string>

#include "private/iDIAG_LogFile.h"
#include "win32/Win32CodePage.h"

const RWWString DIAG_GetComputerName()
{
    char host[256] = {};
    if (::gethostname(host, sizeof(host) - 1) != 0) {
        return RWWString(L"LOCALHOST");
    }
    std::string name(host);
    name = name.substr(0, name.find('.'));
    for (char& c : name) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return RWWString(PlatformUtf8ToWide(name));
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
