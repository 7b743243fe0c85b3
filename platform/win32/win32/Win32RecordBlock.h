#pragma once
// Answers of the network and administration calls: records followed by the
// texts they point to, in one block from malloc that the caller frees with
// the call family's free function (NetApiBufferFree, AfpAdminBufferFree).
#include <cstdlib>
#include <cwchar>
#include <string>

#include "win32/Win32Types.h"

// Lays out count records followed by textCharacters wide characters;
// fill(records, put) fills the records, put(text) stores a text with its
// terminator and answers where. Null when memory runs out.
template <typename Record, typename Fill>
BYTE* PlatformPackRecords(size_t count, size_t textCharacters, Fill fill)
{
    size_t bytes = count * sizeof(Record) + textCharacters * sizeof(wchar_t);
    BYTE* block = static_cast<BYTE*>(std::calloc(1, bytes == 0 ? 1 : bytes));
    if (block == nullptr) {
        return nullptr;
    }
    wchar_t* next = reinterpret_cast<wchar_t*>(block + count * sizeof(Record));
    auto put = [&next](const std::wstring& text) {
        wchar_t* at = next;
        std::wmemcpy(at, text.c_str(), text.size() + 1);
        next += text.size() + 1;
        return at;
    };
    fill(reinterpret_cast<Record*>(block), put);
    return block;
}

// How many entries from `from` on fit the preferred length in bytes (one at
// least while any remain; (DWORD)-1 takes all); cost(i) is entry i's bytes.
template <typename Cost>
size_t PlatformPageSize(size_t from, size_t total, DWORD preferredLength, Cost cost)
{
    if (preferredLength == static_cast<DWORD>(-1)) {
        return total - from;
    }
    size_t bytes = 0;
    size_t count = 0;
    while (from + count < total) {
        bytes += cost(from + count);
        if (count > 0 && bytes > preferredLength) {
            break;
        }
        ++count;
    }
    return count;
}
