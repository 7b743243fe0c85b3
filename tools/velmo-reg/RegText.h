#pragma once
// The Windows registry editor's text form ("Windows Registry Editor Version
// 5.00"): key sections "[path]" and "[-path]", value lines "name"=data,
// @=data and "name"=-. Data are "text" (REG_SZ), dword:xxxxxxxx, hex:bytes
// (REG_BINARY) or hex(type):bytes with the Windows byte layout (UTF-16LE
// for texts); long byte lists continue on the next line after ",\".
#include <string>
#include <vector>

#include "KeyPath.h"

extern const wchar_t* const kRegHeader;

// The "name"=data line of a value (stored bytes in the Windows layout);
// false when the value cannot be written as a line (a line break in its name).
bool FormatValueLine(const std::wstring& name, DWORD type, const std::string& stored, std::wstring& line,
                     std::string& error);

struct RegOperation {
    enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue };
    Kind kind = kCreateKey;
    KeyPath key;
    std::wstring name;
    DWORD type = REG_NONE;
    std::string stored;
    size_t line = 0;
};

// Reads the whole text (UTF-8, or UTF-16LE after its byte order mark) into
// operations; false with "line N: message" at the first fault.
bool ParseRegText(const std::string& bytes, std::vector<RegOperation>& operations, std::string& error);
