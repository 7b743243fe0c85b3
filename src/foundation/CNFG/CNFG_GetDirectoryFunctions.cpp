#include "CNFG/CNFG_GetDirectoryFunctions.h"

#include "CNFG/CNFG_SoftwareRegKey.h"
#include "LCMN/LCMN_Assert.h"

RWWString CNFG_GetDirectory(const wchar_t* machineName, const wchar_t* valueName)
{
    CNFG_SoftwareRegKey key;
    key.Connect(HKEY_LOCAL_MACHINE, machineName);
    key.Open(L"SYSTEM", KEY_READ);
    RWWString value;
    key.GetValue(valueName, value);
    if (machineName == nullptr || value.std().starts_with(L"\\\\")) {
        return value;
    }
    RWWString root;
    key.GetValue(L"VelmoRootDirectory", root);
    while (root.length() > 0 && root(root.length() - 1) == L'\\') {
        root = root(0, root.length() - 1);
    }
    // Only a path below the root is one of the node's shared folders.
    size_t rest = root.length();
    bool below = !root.isNull() && value.length() >= rest && value(0, rest).compareTo(root, RWWString::ignoreCase) == 0 &&
                 (value.length() == rest || value(rest) == L'\\');
    if (!below) {
        LCMN_AssertionFailed(L"pos != RW_NPOS", L"CNFG_GetDirectoryFunctions", 84);
        return value;
    }
    return RWWString(L"\\\\") + machineName + L"\\VelmoHome" + value(rest, value.length() - rest);
}

RWWString CNFG_GetZadezevOrozevazi(const wchar_t* machineName)
{
    return CNFG_GetDirectory(machineName, L"ZadezevOrozevazi");
}
