// Sets and reads back values in the registry store named by VELMO_REGISTRY,
// for the tests of several processes sharing one store:
//     registry_probe hammer NAME COUNT
// writes COUNT numbers named NAME-i into one shared key and COUNT texts into
// subkeys of its own, reading each back at once; any failure is printed and
// ends the probe with exit code 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "registry/Registry.h"
#include "win32/Win32CodePage.h"

namespace {

int Fail(int iteration, const char* call, LONG status)
{
    std::fprintf(stderr, "iteration %d: %s answered %ld\n", iteration, call, static_cast<long>(status));
    return 1;
}

int Hammer(const std::wstring& name, int count)
{
    HKEY shared = nullptr;
    LONG status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Probe\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &shared, nullptr);
    if (status != ERROR_SUCCESS) {
        return Fail(-1, "RegCreateKeyExW", status);
    }
    for (int i = 0; i < count; ++i) {
        std::wstring valueName = name + L"-" + std::to_wstring(i);
        DWORD number = static_cast<DWORD>(i) * 7 + 1;
        status = RegSetValueExW(shared, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                sizeof(number));
        if (status != ERROR_SUCCESS) {
            return Fail(i, "RegSetValueExW", status);
        }
        DWORD read = 0;
        DWORD size = sizeof(read);
        DWORD type = 0;
        status = RegQueryValueExW(shared, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&read), &size);
        if (status != ERROR_SUCCESS || type != REG_DWORD || read != number) {
            return Fail(i, "RegQueryValueExW", status);
        }

        std::wstring subKey = L"Software\\Probe\\" + name + L"\\" + std::to_wstring(i % 10);
        HKEY own = nullptr;
        status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &own,
                                 nullptr);
        if (status != ERROR_SUCCESS) {
            return Fail(i, "RegCreateKeyExW", status);
        }
        std::wstring text = L"text " + std::to_wstring(i);
        status = RegSetValueExW(own, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
        if (status != ERROR_SUCCESS) {
            return Fail(i, "RegSetValueExW", status);
        }
        WCHAR buffer[64] = {};
        size = sizeof(buffer);
        status = RegQueryValueExW(own, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        if (status != ERROR_SUCCESS || type != REG_SZ || text != buffer) {
            return Fail(i, "RegQueryValueExW", status);
        }
        RegCloseKey(own);
    }
    RegCloseKey(shared);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "hammer") == 0) {
        return Hammer(PlatformUtf8ToWide(argv[2]), std::atoi(argv[3]));
    }
    std::fprintf(stderr, "usage: registry_probe hammer NAME COUNT\n");
    return 2;
}
