// Makes one report through the common library's output channel:
//   GLIB_probe TYPE MESSAGE FILE LINE
#include <cstdlib>
#include <iostream>

#include "GLIB/GLIB_FatalException.h"
#include "GLIB/GLIB_Output.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        return 2;
    }
    try {
        GLIB_Output(static_cast<unsigned>(std::atoi(argv[1])), argv[2], argv[3], std::atoi(argv[4]));
    } catch (const GLIB_FatalException&) {
        return 3;
    }
    return 0;
}
