// Starts the medium factory as the archive program does, in a process of
// its own:
//   AMDM_factory_probe once          starts, prints "started", shuts down
//   AMDM_factory_probe hold FILE     starts, writes FILE and waits to be killed
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "AMDM/AMDM_MediumFactory.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 2;
    }
    AMDM_MediumFactory::Initialize();
    if (std::strcmp(argv[1], "hold") == 0 && argc == 3) {
        std::ofstream(argv[2]) << "started\n";
        for (;;) {
            pause();
        }
    }
    std::printf("started\n");
    return AMDM_MediumFactory::Shutdown() == 0 ? 0 : 1;
}
