/*
 * Reads the host lists and volume mappings of virtual servers from the registry below
 * HKEY_LOCAL_MACHINE. Each read connects a key of its own and copies the values out, so results do
 * not depend on an open key. The volume lookup builds on the mapping list and sorts its answer
 * into the cases its callers treat differently.
 */
#include "private/iDFEM_Registry.h"

#include "CNFG/CNFG_SoftwareRegKey.h"
#include "COMN/COMN_Exception.h"
#include "win32/Win32Error.h"

namespace {

const wchar_t kServersKey[] = L"System\\NonMorrantServers\\";
constexpr DWORD kLargestData = 2048;

// The current key's values; a value whose data passes the limit is no
// valid entry and is passed over.
std::vector<iDFEM_Value> Values(CNFG_SoftwareRegKey& key)
{
    std::vector<iDFEM_Value> values;
    DWORD count = key.GetNumberOfValues();
    for (DWORD index = 0; index < count; ++index) {
        // One character more than the limit and zeroed for each value, so that data filling all
        // 2048 bytes without a terminator still ends in a zero.
        WCHAR data[kLargestData / sizeof(WCHAR) + 1] = {};
        DWORD size = kLargestData;
        iDFEM_Value value;
        try {
            key.EnumerateValues(index, value.name, reinterpret_cast<BYTE*>(data), size);
        } catch (const COMN_Exception& failure) {
            if (failure.GetCode() != ERROR_MORE_DATA) {
                throw;
            }
            continue;
        }
        value.data = RWWString(data);
        values.push_back(value);
    }
    return values;
}

RWWString ServerKey(const RWWString& server) { return RWWString(kServersKey) + server; }

}  // namespace

bool iDFEM_EqualIgnoringCase(const RWWString& a, const RWWString& b)
{
    return a.length() == b.length() && a.compareTo(b, RWWString::ignoreCase) == 0;
}

std::vector<iDFEM_Value> iDFEM_ServerValues(const RWWString& server)
{
    CNFG_SoftwareRegKey key;
    key.Connect(HKEY_LOCAL_MACHINE);
    key.CreateKey(ServerKey(server));
    key.Open(ServerKey(server), KEY_READ);
    return Values(key);
}

bool iDFEM_MappedVolumes(const RWWString& server, std::vector<iDFEM_Value>& values)
{
    CNFG_SoftwareRegKey key;
    key.Connect(HKEY_LOCAL_MACHINE);
    RWWString serverKey = ServerKey(server);
    key.CreateKey(serverKey);
    DWORD subkeys = key.GetNumberOfSubkeys();
    for (DWORD index = 0; index < subkeys; ++index) {
        RWWString name;
        key.EnumerateKeys(index, name);
        // The subkey is searched for by enumeration, so a server without one answers false. True
        // says only that the subkey exists; its list may be empty.
        if (iDFEM_EqualIgnoringCase(name, L"MappedVolumes")) {
            // The same key object moves on to the subkey, because Values reads whichever key is
            // current.
            key.Open(serverKey + L"\\" + name, KEY_READ);
            values = Values(key);
            return true;
        }
    }
    return false;
}

iDFEM_Mapping iDFEM_LookUpMappedVolume(const RWWString& server, const RWWString& share, RWWString& mapped)
{
    std::vector<iDFEM_Value> values;
    if (!iDFEM_MappedVolumes(server, values) || values.empty()) {
        return iDFEM_Mapping::Unlisted;
    }
    // The first entry that matches by name or by data decides. With V1 = Users and V2 empty, V1 is
    // Mapped to Users, Users is PublishedAs, V2 is Empty and V3 is NotFound; mapped is written in
    // the first case alone.
    for (const iDFEM_Value& value : values) {
        if (iDFEM_EqualIgnoringCase(value.name, share)) {
            if (value.data.isNull()) {
                return iDFEM_Mapping::Empty;
            }
            mapped = value.data;
            return iDFEM_Mapping::Mapped;
        }
        if (!value.data.isNull() && iDFEM_EqualIgnoringCase(value.data, share)) {
            return iDFEM_Mapping::PublishedAs;
        }
    }
    return iDFEM_Mapping::NotFound;
}
