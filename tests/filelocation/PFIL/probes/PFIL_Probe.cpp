// Runs file-location look-ups with the settings its registry store holds
// when it starts (edition, resolver switches), one step per argument:
//   split:NAME             "server|share" or "no"
//   virtual:NAME           "yes" or "no"
//   standard:NAME          whether a Windows share NAME of server HOST is standard
//   volume:NAME            the UNC root or "no"
//   macserver:NAME:ZONE    the NT name or "no"
//   advance:SECONDS        moves the module's clock on
//   key:PATH               creates HKLM\PATH
//   dword:PATH:NAME:VALUE  sets a REG_DWORD below HKLM
//   sz:PATH:NAME:VALUE     sets a REG_SZ below HKLM
// Each step prints one line; a COMN_Exception prints "exception CODE".
#include <cstdio>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "PFIL/PFIL_ShareFunctions.h"
#include "PFIL/PFIL_VirtualServer.h"
#include "private/iPFIL_Clock.h"
#include "private/iPFIL_FileServer.h"
#include "private/iPFIL_NTShare.h"
#include "private/iPFIL_Resolver.h"
#include "registry/Registry.h"
#include "win32/Win32CodePage.h"

namespace {

long long g_now = 1000000;
long long Now() { return g_now; }

std::vector<std::wstring> Fields(const std::wstring& step)
{
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (;;) {
        size_t end = step.find(L':', start);
        fields.push_back(step.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) {
            return fields;
        }
        start = end + 1;
    }
}

void SetValue(const std::wstring& path, const std::wstring& name, DWORD type, const BYTE* data, DWORD size)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
        if (type != REG_NONE) {
            RegSetValueExW(key, name.c_str(), 0, type, data, size);
        }
        RegCloseKey(key);
    }
}

std::wstring Step(const std::vector<std::wstring>& f)
{
    const std::wstring& verb = f[0];
    if (verb == L"split") {
        RWWString server, share;
        return PFIL_SplitVirtualServerShare(f[1], server, share) ? server.std() + L"|" + share.std() : L"no";
    }
    if (verb == L"virtual") {
        return PFIL_IsVirtualServer(f[1]) ? L"yes" : L"no";
    }
    if (verb == L"standard") {
        iPFIL_FileServer server(L"HOST");
        return iPFIL_NTShare(&server, f[1], L"D:\\x").IsStandardShare() ? L"yes" : L"no";
    }
    if (verb == L"volume") {
        RWWString root;
        return PFIL_ResolveMacVolume(root, f[1]) ? root.std() : L"no";
    }
    if (verb == L"macserver") {
        iPFIL_ServerQuery answer;
        return iPFIL_Resolver::ResolveMacServer(answer, iPFIL_ServerQuery::MacQuestion(f[1], f[2])) ? answer.name.std()
                                                                                                      : L"no";
    }
    if (verb == L"advance") {
        g_now += std::stoll(f[1]);
        return L"now " + std::to_wstring(g_now);
    }
    if (verb == L"key") {
        SetValue(f[1], L"", REG_NONE, nullptr, 0);
        return L"ok";
    }
    if (verb == L"dword") {
        DWORD value = static_cast<DWORD>(std::stoul(f[3]));
        SetValue(f[1], f[2], REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
        return L"ok";
    }
    if (verb == L"sz") {
        SetValue(f[1], f[2], REG_SZ, reinterpret_cast<const BYTE*>(f[3].c_str()),
                 static_cast<DWORD>((f[3].size() + 1) * sizeof(WCHAR)));
        return L"ok";
    }
    return L"unknown step";
}

}  // namespace

int main(int argc, char** argv)
{
    iPFIL_SetClock(&Now);
    for (int i = 1; i < argc; ++i) {
        std::wstring line;
        try {
            line = Step(Fields(PlatformUtf8ToWide(argv[i])));
        } catch (const COMN_Exception& e) {
            line = L"exception " + std::to_wstring(e.GetCode());
        }
        std::printf("%s\n", PlatformWideToUtf8(line).c_str());
    }
    return 0;
}
