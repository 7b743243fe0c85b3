// The AppleTalk node's calls carry the Windows socket names: this file
// includes no Linux socket header (see winsock/WinsockAppleTalk.h).
#include <cstring>

#include "private/iPFIL_SFMFunctions.h"
#include "win32/Win32Error.h"
#include "winsock/WinsockAppleTalk.h"

int iPFIL_GetLocalAppleTalkZone(char* zone, int length)
{
    if (zone == nullptr || length <= MAX_ENTITY) {
        SetLastError(WSAENOBUFS);
        return -1;
    }
    SOCKET node = socket(AF_APPLETALK, SOCK_STREAM, ATPROTO_ADSP);
    if (node == INVALID_SOCKET) {
        return -1;
    }
    SOCKADDR_AT address = {};
    address.sat_family = AF_APPLETALK;
    char answer[MAX_ENTITY + 1] = {};
    int answerLength = sizeof(answer);
    bool ok = bind(node, reinterpret_cast<SOCKADDR*>(&address), sizeof(address)) == 0 &&
              getsockopt(node, SOL_APPLETALK, SO_LOOKUP_MYZONE, answer, &answerLength) == 0;
    closesocket(node);
    if (!ok) {
        return -1;
    }
    answer[MAX_ENTITY] = '\0';
    std::strncpy(zone, answer, static_cast<size_t>(length - 1));
    zone[length - 1] = '\0';
    return 0;
}
