// Loads the removable-storage library from VELMO_LIBRARY_PATH and prints the
// load status and what a binding's call answers.
#include <cstdio>

#include "NTMS/NTMS_ApiDll.h"

int main()
{
    std::printf("%u\n", static_cast<unsigned>(NTMS_ApiDll::loadNtmsApi()));
    NTMS_ApiDll api(L"");
    DWORD size = 0;
    std::printf("%u\n", static_cast<unsigned>(api.enumerateObject(nullptr, nullptr, &size, NTMS_LIBRARY, 0)));
    return 0;
}
