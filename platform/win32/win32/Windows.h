#pragma once
// The Win32 calls of the stand-in, for code written against <windows.h>.
#include "win32/Win32CodePage.h"
#include "win32/Win32Console.h"
#include "win32/Win32Debug.h"
#include "win32/Win32Error.h"
#include "win32/Win32Messages.h"
#include "win32/Win32Process.h"
#include "win32/Win32Types.h"
#include "win32/Win32User.h"
