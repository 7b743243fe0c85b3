#include <cstdio>
#include <cstring>

#include "COMN/COMN_Die.h"
#include "LCMN/LCMN_Assert.h"

int main(int argc, char** argv)
{
    const char* what = argc > 1 ? argv[1] : "";
    if (std::strcmp(what, "assert") == 0) {
        LCMN_AssertionFailed(L"index < count", L"LCMN_Probe", 42);
        std::puts("returned");
    } else if (std::strcmp(what, "die") == 0) {
        COMN_Die(3, nullptr, "LCMN_Probe", 7);
    } else if (std::strcmp(what, "die-line") == 0) {
        COMN_Die(4, L"all done\n", "LCMN_Probe", 8);
    }
    return 0;
}
