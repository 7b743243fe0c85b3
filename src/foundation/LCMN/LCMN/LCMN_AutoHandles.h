#pragma once
// The two handle owners the file code uses: one for kernel handles
// (CloseHandle) and one for find handles (FindClose).
#include "LCMN/LCMN_AutoWin32Object.h"
#include "win32/Win32Find.h"
#include "win32/Win32Handle.h"

typedef LCMN_AutoWin32Object<void*, int, &CloseHandle, 1> LCMN_AutoHandle;
typedef LCMN_AutoWin32Object<void*, int, &FindClose, 1> LCMN_AutoFindHandle;
