#pragma once
// Value data between the interface (WCHAR strings, 4 bytes per character
// here) and the store (the Windows byte layouts: UTF-16LE strings).
#include <cstddef>
#include <cstdint>
#include <string>

#include "win32/Win32Types.h"

namespace registry_data {

bool IsStringType(DWORD type);

// The stored bytes of data given at the interface. String data must be a
// whole number of WCHARs; false when they are not.
bool ToStored(DWORD type, const BYTE* data, DWORD size, std::string& stored);
// The interface bytes of stored data.
std::string FromStored(DWORD type, const std::string& stored);
// The size FromStored answers for stored bytes, counted without building
// anything (a surrogate pair is one WCHAR).
uint64_t InterfaceSize(DWORD type, const void* stored, size_t size);

// UTF-16LE bytes and WCHAR text, both ways. Unpaired surrogates keep their
// values, so that any stored UTF-16 survives a round trip; a trailing odd
// byte is dropped.
std::string WideToUtf16Bytes(const std::wstring& text);
std::wstring Utf16BytesToWide(const std::string& bytes);

}  // namespace registry_data
