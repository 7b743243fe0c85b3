#pragma once
// The servers and shares the network calls answer, read from the share
// table, and the packing of answers into one freeable block.
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "win32/Win32PathMap.h"
#include "win32/Win32Types.h"

struct iNetShareRow {
    std::wstring name;
    DWORD type;
    std::wstring remark;
    std::wstring path;  // Windows form of the Linux directory
};

// The workgroup of every server.
std::wstring iNetDomain(const PlatformShareTableData& table);
// This computer's name as the network calls give it.
std::wstring iNetThisComputer();
// The server named (null or empty: this computer) without leading
// backslashes, or empty when it is neither this computer nor in the table.
std::wstring iNetServerName(const PlatformShareTableData& table, LPCWSTR server);
// The shares a server offers (server as iNetServerName answers it).
std::vector<iNetShareRow> iNetSharesOf(const PlatformShareTableData& table, const std::wstring& server);
// This computer and the table's servers, sorted without regard to case.
std::vector<std::wstring> iNetServers(const PlatformShareTableData& table);

// Lays out count records followed by the texts they point to in one block
// from malloc; fill(records, put) fills the records, put(text) stores a
// text and answers where.
template <typename Record, typename Fill>
BYTE* iNetPack(size_t count, size_t textCharacters, Fill fill)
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
