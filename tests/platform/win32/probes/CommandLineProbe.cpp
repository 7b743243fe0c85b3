// Prints its command line as the process sees it through GetCommandLineA.
#include <cstdio>

#include "win32/Win32CommandLine.h"

int main()
{
    std::fputs(GetCommandLineA(), stdout);
    return 0;
}
