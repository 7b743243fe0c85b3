#pragma once
// The frame's registry values: read from the frame's section, and written
// with their default (and description) when missing. Failures throw.
#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

void iXQMW_ReadSetting(const RWWString& section, const wchar_t* name, DWORD& value, DWORD defaultValue,
                       const wchar_t* description);
void iXQMW_ReadSetting(const RWWString& section, const wchar_t* name, RWWString& value, const RWWString& defaultValue);
