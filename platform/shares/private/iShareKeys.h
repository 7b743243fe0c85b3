#pragma once
// Reading the share table's keys: one owner of an open key, opening below a
// key, and a walk over a key's values.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "registry/Registry.h"

struct iShareKeyCloser {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using iShareKey = std::unique_ptr<std::remove_pointer_t<HKEY>, iShareKeyCloser>;

// Opens a key below another for reading; answers the registry's status.
LSTATUS iShareOpenKey(HKEY parent, const wchar_t* name, iShareKey& key);
// The same, but a missing key is no error and leaves the holder empty.
LSTATUS iShareOpenIfThere(HKEY parent, const wchar_t* name, iShareKey& key);

bool iShareIsText(DWORD type);
// The text of REG_SZ data of size bytes, without its trailing NULs.
std::wstring iShareTextOf(const std::vector<WCHAR>& data, DWORD size);

// Calls visit(name, type, data, size) for every value of the key, in order.
using iShareValueVisitor = std::function<void(const std::wstring&, DWORD, const std::vector<WCHAR>&, DWORD)>;
LSTATUS iShareVisitValues(HKEY key, const iShareValueVisitor& visit);
