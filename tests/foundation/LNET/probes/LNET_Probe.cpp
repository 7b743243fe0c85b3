/*
 * Looks up the host named by its argument and prints the result code and the address text; without
 * an argument it exits with 2.
 */
#include <cstdio>
#include <string>

#include "LNET/LNET_functions.h"
#include "win32/Win32CodePage.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 2;
    }
    char text[16] = "untouched";
    int result = LNET_GetHostAddressText(PlatformUtf8ToWide(argv[1]).c_str(), text);
    std::printf("%d %s\n", result, text);
    return 0;
}
