#include "private/iCORB_OrbArguments.h"

#include <cstring>

iCORB_OrbArguments::iCORB_OrbArguments(int argc, char** argv)
{
    bool forOrb = false;
    for (int i = 0; i < argc && argv != nullptr; ++i) {
        if (argv[i] != nullptr && std::strstr(argv[i], "-ORB") != nullptr) {
            forOrb = true;
        }
    }
    if (forOrb) {
        m_vector.assign(argv, argv + argc);
        m_vector.push_back(nullptr);
        m_count = argc;
    }
}
