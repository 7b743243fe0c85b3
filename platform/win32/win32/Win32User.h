#pragma once
// Window-station and message-box calls. A process counts as running on an
// interactive window station when its standard error is a terminal. Message
// boxes become text on standard error; nobody can answer them, so a box
// answers the choice that stops (Abort, Cancel, No) or OK when that is all
// it offers.
#include "win32/Win32Types.h"

#define UOI_FLAGS 1
#define WSF_VISIBLE 0x0001L

struct USEROBJECTFLAGS {
    BOOL fInherit;
    BOOL fReserved;
    DWORD dwFlags;
};

HWINSTA GetProcessWindowStation();
BOOL GetUserObjectInformationW(HANDLE object, int index, LPVOID info, DWORD length,
                               LPDWORD lengthNeeded);

#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONERROR 0x00000010L
#define MB_ICONWARNING 0x00000030L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_SERVICE_NOTIFICATION 0x00200000L

#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
