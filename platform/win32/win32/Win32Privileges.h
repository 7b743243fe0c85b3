#pragma once
// Token privileges as Linux capabilities of the calling thread.
// "SeBackupPrivilege" is CAP_DAC_READ_SEARCH; "SeRestorePrivilege" is
// CAP_DAC_OVERRIDE, CAP_CHOWN, CAP_FOWNER and CAP_FSETID. Enabling raises the
// capabilities into the thread's effective set, disabling drops them; only
// capabilities of the permitted set can be raised. Capabilities belong to a
// thread and are inherited by threads it starts afterwards: enable them on
// the main thread before other threads start.
#include "win32/Win32Types.h"

struct LUID {
    DWORD LowPart;
    LONG HighPart;
};
typedef LUID* PLUID;

struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes;
};

#define ANYSIZE_ARRAY 1
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount;
    LUID_AND_ATTRIBUTES Privileges[ANYSIZE_ARRAY];
};
typedef TOKEN_PRIVILEGES* PTOKEN_PRIVILEGES;

#define SE_PRIVILEGE_ENABLED 0x00000002L
#define TOKEN_ADJUST_PRIVILEGES 0x0020

#define SE_BACKUP_NAME L"SeBackupPrivilege"
#define SE_RESTORE_NAME L"SeRestorePrivilege"

// Only the local system (systemName null or empty). Other names answer
// FALSE with ERROR_NO_SUCH_PRIVILEGE.
BOOL LookupPrivilegeValueW(LPCWSTR systemName, LPCWSTR name, PLUID luid);

// Sets each listed privilege's capabilities as its attributes say. A
// privilege the thread may not raise leaves the others set and answers
// TRUE with the last error ERROR_NOT_ALL_ASSIGNED (0 when all were set), as
// the system does. disableAll drops the capabilities of every privilege.
// previousState must be null (no caller asks for it).
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES newState, DWORD bufferLength,
                           PTOKEN_PRIVILEGES previousState, PDWORD returnLength);
