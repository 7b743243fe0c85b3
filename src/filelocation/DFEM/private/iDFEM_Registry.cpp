#include "private/iDFEM_Registry.h"

#include "CNFG/CNFG_SoftwareRegKey.h"

bool iDFEM_EqualIgnoringCase(const RWWString& a, const RWWString& b)
{
    return a.length() == b.length() && a.compareTo(b, RWWString::ignoreCase) == 0;
}

std::vector<PFIL_RegistryValue> iDFEM_ServerValues(const RWWString& server)
{
    const RWWString serverKey = RWWString(L"System\\NonMorrantServers\\") + server;
    CNFG_SoftwareRegKey key;
    key.Connect(HKEY_LOCAL_MACHINE);
    key.CreateKey(serverKey);
    key.Open(serverKey, KEY_READ);
    return PFIL_GetRegistryValues(key);
}

iDFEM_Mapping iDFEM_LookUpMappedVolume(const RWWString& server, const RWWString& share, RWWString& mapped)
{
    std::vector<PFIL_RegistryValue> values;
    if (!PFIL_GetMappedVolumes(server, values) || values.empty()) {
        return iDFEM_Mapping::Unlisted;
    }
    for (const PFIL_RegistryValue& value : values) {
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
