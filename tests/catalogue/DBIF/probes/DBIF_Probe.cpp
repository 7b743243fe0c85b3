// The child process of the catalogue tests:
//   DBIF_probe connect [nocheck]   exit code: the logon's result
//   DBIF_probe takings N [hangMs [hangAt]]  N connection takings (taking hangAt, the first by
//                                           default, hangs hangMs)
#include <cstdlib>
#include <cstring>
#include <string>

#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "win32/Win32Sync.h"

namespace {

DWORD s_hang = 0;
int s_hangAt = 1;

void Hang()
{
    if (--s_hangAt == 0 && s_hang != 0) {
        DWORD hang = s_hang;
        s_hang = 0;
        Sleep(hang);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "connect") == 0) {
        bool check = !(argc >= 3 && strcmp(argv[2], "nocheck") == 0);
        return DBIF_DatabaseFactory::Connect(L"DBIF_probe", check);
    }
    if (argc >= 3 && strcmp(argv[1], "takings") == 0) {
        if (DBIF_DatabaseFactory::Connect(L"DBIF_probe", false) != 0) {
            return 3;
        }
        s_hang = argc >= 4 ? static_cast<DWORD>(atol(argv[3])) : 0;
        s_hangAt = argc >= 5 ? atoi(argv[4]) : 1;
        DBIF_DBConnection::SetClaimHook(Hang);
        DBIF_Database database = DBIF_DatabaseFactory::GetDatabase();
        for (int i = atoi(argv[2]); i > 0; --i) {
            DBIF_DBConnection connection(database, true);
        }
        return 0;
    }
    return 2;
}
