#include "CNFG/CNFG_Registry.h"

#include <cstring>
#include <wchar.h>

#include <cwchar>
#include <memory>
#include <vector>

#include "COMN/COMN_Win32Exception.h"
#include "COMN/COMN_new.h"
#include "LCMN/LCMN_Assert.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "win32/Win32Process.h"

namespace {

constexpr const wchar_t* kSource = L"CNFG_Registry";
constexpr DWORD kNameBufferSize = 256;
constexpr DWORD kSubkeyBufferSize = 260;
constexpr DWORD kStringBufferSize = 2048;

// Constant-initialised, so that objects used while statics are being
// initialised find it ready.
LCMN_StaticCriticalSection g_registryLock;

void CheckName(bool present, const wchar_t* expression, int line)
{
    if (!present) {
        LCMN_AssertionFailed(expression, kSource, line);
    }
}

// Deletes a key with everything below it, depth first. A subkey that cannot
// be deleted ends the deletion with its result: taking the same first
// subkey again would never end.
LONG DeleteKeyTree(HKEY parent, const wchar_t* name)
{
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(parent, name, 0, KEY_ALL_ACCESS, &key);
    if (result != ERROR_SUCCESS) {
        return result;
    }
    WCHAR subkey[kSubkeyBufferSize];
    while (RegEnumKeyW(key, 0, subkey, kSubkeyBufferSize) == ERROR_SUCCESS) {
        result = DeleteKeyTree(key, subkey);
        if (result != ERROR_SUCCESS) {
            RegCloseKey(key);
            return result;
        }
    }
    RegCloseKey(key);
    return RegDeleteKeyW(parent, name);
}

const wchar_t* RootKeyName(HKEY root)
{
    struct Name {
        HKEY key;
        const wchar_t* name;
    };
    static const Name names[] = {
        {HKEY_CLASSES_ROOT, L"HKEY_CLASSES_ROOT"},   {HKEY_CURRENT_USER, L"HKEY_CURRENT_USER"},
        {HKEY_LOCAL_MACHINE, L"HKEY_LOCAL_MACHINE"}, {HKEY_USERS, L"HKEY_USERS"},
        {HKEY_PERFORMANCE_DATA, L"HKEY_PERFORMANCE_DATA"}, {HKEY_CURRENT_CONFIG, L"HKEY_CURRENT_CONFIG"},
        {HKEY_DYN_DATA, L"HKEY_DYN_DATA"},
    };
    for (const Name& n : names) {
        if (n.key == root) {
            return n.name;
        }
    }
    return L"Unknown";
}

RWWString Text(const wchar_t* prefix, const wchar_t* name) { return RWWString(prefix) + (name != nullptr ? name : L""); }

}  // namespace

CNFG_Registry::CNFG_Registry()
    : m_lastError(ERROR_SUCCESS),
      m_subkeys(0),
      m_values(0),
      m_longestSubkeyName(0),
      m_longestClassName(0),
      m_longestValueName(0),
      m_longestValueData(0),
      m_securityDescriptorSize(0),
      m_lastWriteTime{0, 0}
{
}

CNFG_Registry::~CNFG_Registry() = default;

void CNFG_Registry::Check(LONG result, const RWWString& text, int line)
{
    m_lastError = result;
    if (result != ERROR_SUCCESS) {
        throw COMN_Win32Exception(result, text.data(), kSource, line);
    }
}

void CNFG_Registry::Connect(HKEY rootKey, const wchar_t* machineName)
{
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    LONG result = ERROR_SUCCESS;
    if (rootKey == HKEY_CLASSES_ROOT || rootKey == HKEY_CURRENT_USER) {
        if (machineName != nullptr) {
            result = ERROR_INVALID_HANDLE;
        } else {
            m_rootKey = CNFG_Hkey(rootKey);
        }
    } else {
        HKEY connected = nullptr;
        result = RegConnectRegistryW(machineName, rootKey, &connected);
        m_rootKey = CNFG_Hkey(result == ERROR_SUCCESS ? connected : CNFG_Hkey::kNoKey);
    }
    if (machineName != nullptr) {
        m_computerName = machineName;
    } else {
        WCHAR computer[MAX_PATH] = {};
        DWORD size = MAX_PATH;
        m_computerName = GetComputerNameW(computer, &size) ? RWWString(computer) : RWWString();
    }
    Check(result, RWWString(L"Unable to connect to the NT Registry on host ") + m_computerName, 184);
    m_rootKeyName = RootKeyName(rootKey);
}

void CNFG_Registry::CreateKey(const wchar_t* name, const wchar_t* className, DWORD options, REGSAM access,
                              const SECURITY_ATTRIBUTES* security, DWORD* disposition)
{
    CheckName(name != nullptr, L"name_of_subkey != 0", 196);
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    std::wstring classText = className != nullptr ? className : L"";
    LONG result = m_currentKey.Create(m_rootKey, name, 0, classText.data(), options, access, security, disposition);
    Check(result, Text(L"Unable to create the registry key: ", name), 237);
    m_keyName = name;
}

void CNFG_Registry::DeleteKey(const wchar_t* name)
{
    CheckName(name != nullptr, L"name_of_key_to_delete != 0", 244);
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    const wchar_t* separator = name != nullptr ? std::wcsrchr(name, L'\\') : nullptr;
    LONG result = ERROR_SUCCESS;
    if (separator == nullptr) {
        result = DeleteKeyTree(m_currentKey, name);
    } else {
        Open(std::wstring(name, separator).c_str(), KEY_ALL_ACCESS);
        result = DeleteKeyTree(m_currentKey, separator + 1);
    }
    Check(result, Text(L"Unable to delete the registry key ", name), 290);
}

void CNFG_Registry::DeleteValue(const wchar_t* name)
{
    CheckName(name != nullptr, L"name_of_value_to_delete != 0", 297);
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    Check(RegDeleteValueW(m_currentKey, name), Text(L"Unable to delete the registry value ", name), 308);
}

void CNFG_Registry::EnumerateKeys(DWORD index, RWWString& name)
{
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    WCHAR buffer[kNameBufferSize] = {};
    DWORD length = kNameBufferSize;
    LONG result = RegEnumKeyExW(m_currentKey, index, buffer, &length, nullptr, nullptr, nullptr, &m_lastWriteTime);
    Check(result, RWWString(L"Unable to enumerate registry keys for ") + m_keyName, 339);
    name = RWWString(buffer, length);
}

void CNFG_Registry::EnumerateValues(DWORD index, RWWString& name, BYTE* data, DWORD& dataSize)
{
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    WCHAR buffer[kNameBufferSize] = {};
    DWORD length = kNameBufferSize;
    LONG result = RegEnumValueW(m_currentKey, index, buffer, &length, nullptr, nullptr, data, &dataSize);
    Check(result, RWWString(L"Unable to enumerate registry values for ") + m_keyName, 373);
    name = RWWString(buffer, length);
}

void CNFG_Registry::Flush()
{
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    Check(RegFlushKey(m_currentKey), L"Unable to flush the registry.", 386);
}

void CNFG_Registry::GetClassName(RWWString& text) { text = m_className; }

void CNFG_Registry::GetComputerName(RWWString& text) { text = m_computerName; }

void CNFG_Registry::GetDWordValue(const wchar_t* name, DWORD& number)
{
    CheckName(name != nullptr, L"name_of_value != 0", 405);
    // Bytes of a text or of binary data are no number: look at the type first.
    DWORD type = REG_NONE;
    DWORD size = 0;
    QueryValue(name, type, nullptr, size);
    if (type != REG_DWORD) {
        Check(TYPE_E_TYPEMISMATCH, Text(L"Unable to query registry value ", name), 697);
    }
    DWORD value = 0;
    size = sizeof(value);
    QueryValue(name, type, reinterpret_cast<BYTE*>(&value), size);
    number = value;
}

void CNFG_Registry::GetKeyName(RWWString& text) { text = m_keyName; }

DWORD CNFG_Registry::GetNumberOfSubkeys()
{
    QueryInfo();
    return m_subkeys;
}

DWORD CNFG_Registry::GetNumberOfValues()
{
    QueryInfo();
    return m_values;
}

void CNFG_Registry::GetRootKeyName(RWWString& text) { text = m_rootKeyName; }

void CNFG_Registry::GetSecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, DWORD& size)
{
    CheckName(descriptor != nullptr, L"data_buffer != 0", 451);
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    Check(RegGetKeySecurity(m_currentKey, information, descriptor, &size), L"Unable to read registry security info.",
          464);
}

void CNFG_Registry::GetStringValue(const wchar_t* name, RWWString& text)
{
    CheckName(name != nullptr, L"name_of_value != 0", 471);
    std::vector<WCHAR> buffer(kStringBufferSize, L'\0');
    DWORD type = REG_NONE;
    DWORD size = kStringBufferSize * sizeof(WCHAR);
    QueryValue(name, type, reinterpret_cast<BYTE*>(buffer.data()), size);
    // A text that fills the buffer has no NUL of its own.
    text = RWWString(buffer.data(), ::wcsnlen(buffer.data(), kStringBufferSize));
}

bool CNFG_Registry::GetStringValue(const wchar_t* name, std::wstring& text)
{
    CheckName(name != nullptr, L"name_of_value != 0", 487);
    try {
        RWWString value;
        GetStringValue(name, value);
        text = value.std();
        return true;
    } catch (const COMN_Win32Exception&) {
        text.clear();
        return false;
    }
}

void CNFG_Registry::GetMultiStringValue(const wchar_t* name, COMN_WStringVector& list)
{
    CheckName(name != nullptr, L"name_of_value != 0", 514);
    QueryInfo();
    // Room for the longest value and two NULs more, so that the texts end
    // inside the buffer whatever was stored.
    size_t characters = m_longestValueData / sizeof(WCHAR) + 2;
    std::vector<WCHAR> buffer(characters, L'\0');
    DWORD type = REG_NONE;
    DWORD size = m_longestValueData;
    QueryValue(name, type, reinterpret_cast<BYTE*>(buffer.data()), size);
    const WCHAR* end = buffer.data() + size / sizeof(WCHAR);
    for (const WCHAR* text = buffer.data(); text < end && *text != L'\0';) {
        size_t length = ::wcsnlen(text, static_cast<size_t>(end - text));
        list.push_back(std::wstring(text, length));
        text += length + 1;
    }
}

void CNFG_Registry::GetValue(const wchar_t* name, COMN_WStringVector& list)
{
    CheckName(name != nullptr, L"name_of_value != 0", 555);
    GetMultiStringValue(name, list);
}

void CNFG_Registry::GetValue(const wchar_t* name, RWWString& text)
{
    CheckName(name != nullptr, L"name_of_value != 0", 546);
    GetStringValue(name, text);
}

void CNFG_Registry::GetValue(const wchar_t* name, DWORD& number)
{
    CheckName(name != nullptr, L"name_of_value != 0", 538);
    GetDWordValue(name, number);
}

void CNFG_Registry::Load(const wchar_t* subkey, const wchar_t* file)
{
    CheckName(subkey != nullptr && file != nullptr,
              L"name_of_subkey != 0 && name_of_file_containing_information != 0", 563);
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    Check(RegLoadKeyW(m_rootKey, subkey, file), L"Unable to load registry file.", 570);
}

void CNFG_Registry::NotifyChange(HANDLE event, DWORD filter, bool watchSubtree, bool asynchronous)
{
    // Waiting under the lock would keep every other thread of the process
    // from the registry, the one that would make the change included.
    CNFG_Hkey key;
    {
        LCMN_StaticCriticalSectionLock lock(g_registryLock);
        key = m_currentKey;
    }
    LONG result = RegNotifyChangeKeyValue(key, watchSubtree ? TRUE : FALSE, filter, event, asynchronous ? TRUE : FALSE);
    Check(result, L"Call to RegNotifyChangeKeyValue failed.", 590);
}

void CNFG_Registry::Open(const wchar_t* name, REGSAM access)
{
    CheckName(name != nullptr, L"name_of_subkey_to_open != 0", 598);
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    Check(m_currentKey.Open(m_rootKey, name, 0, access), Text(L"Unable to open registry key ", name), 617);
    m_keyName = name;
    QueryInfo();
}

bool CNFG_Registry::KeyExists(const wchar_t* name, REGSAM access)
{
    CheckName(name != nullptr, L"name_of_subkey_to_open != 0", 625);
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    HKEY key = nullptr;
    if (RegOpenKeyExW(m_currentKey, name, 0, access, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

void CNFG_Registry::QueryInfo()
{
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    LONG result = RegQueryInfoKeyW(m_currentKey, nullptr, nullptr, nullptr, &m_subkeys, &m_longestSubkeyName,
                                   &m_longestClassName, &m_values, &m_longestValueName, &m_longestValueData,
                                   &m_securityDescriptorSize, &m_lastWriteTime);
    Check(result, RWWString(L"Unable to query registry key ") + m_keyName, 666);
}

void CNFG_Registry::QueryValue(const wchar_t* name, DWORD& type, BYTE* buffer, DWORD& size)
{
    CheckName(name != nullptr, L"name_of_value != 0", 676);
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    Check(RegQueryValueExW(m_currentKey, name, nullptr, &type, buffer, &size),
          Text(L"Unable to query registry value ", name), 697);
}

void CNFG_Registry::Replace(const wchar_t* subkey, const wchar_t* newFile, const wchar_t* backupFile)
{
    CheckName(subkey != nullptr, L"name_of_subkey != 0", 706);
    CheckName(newFile != nullptr, L"name_of_file_with_new_data != 0", 707);
    CheckName(backupFile != nullptr, L"name_of_backup_file != 0", 708);
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    Check(RegReplaceKeyW(m_currentKey, subkey, newFile, backupFile), L"Unable to replace registry key.", 718);
}

void CNFG_Registry::Restore(const wchar_t* file, DWORD flags)
{
    CheckName(file != nullptr, L"name_of_file_holding_saved_tree != 0", 725);
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    Check(RegRestoreKeyW(m_currentKey, file, flags), L"Unable to restore registry key.", 734);
}

void CNFG_Registry::Save(const wchar_t* file, const SECURITY_ATTRIBUTES* security)
{
    CheckName(file != nullptr, L"name_of_file_to_hold_tree != 0", 741);
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    Check(RegSaveKeyW(m_currentKey, file, security), L"Unable to save registry key.", 748);
}

void CNFG_Registry::SetDWordValue(const wchar_t* name, DWORD number)
{
    CheckName(name != nullptr, L"name_of_value != 0", 755);
    SetRawValue(name, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
}

void CNFG_Registry::SetSecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor)
{
    CheckName(descriptor != nullptr, L"security_descriptor_p != 0", 773);
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    Check(RegSetKeySecurity(m_currentKey, information, descriptor), L"Unable to set registry key security.", 780);
}

void CNFG_Registry::SetStringValue(const wchar_t* name, const RWWString& text)
{
    CheckName(name != nullptr, L"name_of_value != 0", 787);
    SetRawValue(name, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                static_cast<DWORD>((text.length() + 1) * sizeof(WCHAR)));
}

void CNFG_Registry::SetMultiStringValue(const wchar_t* name, const COMN_WStringVector& list)
{
    CheckName(name != nullptr, L"name_of_value != 0", 798);
    std::wstring buffer;
    for (const std::wstring& text : list) {
        buffer += text;
        buffer.push_back(L'\0');
    }
    buffer.push_back(L'\0');
    SetRawValue(name, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(buffer.data()),
                static_cast<DWORD>(buffer.size() * sizeof(WCHAR)));
}

void CNFG_Registry::SetRawValue(const wchar_t* name, DWORD type, const BYTE* data, DWORD size)
{
    CheckName(name != nullptr && data != nullptr, L"name_of_value != 0 && address_of_value_data != 0", 884);
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    Check(RegSetValueExW(m_currentKey, name, 0, type, data, size), L"Unable to set registry value.", 896);
}

void CNFG_Registry::SetValue(const wchar_t* name, const RWWString& text)
{
    CheckName(name != nullptr, L"name_of_value != 0", 873);
    SetStringValue(name, text);
}

void CNFG_Registry::SetValue(const wchar_t* name, const COMN_WStringVector& list)
{
    CheckName(name != nullptr, L"name_of_value != 0", 864);
    SetMultiStringValue(name, list);
}

void CNFG_Registry::SetValue(const wchar_t* name, DWORD number)
{
    CheckName(name != nullptr, L"name_of_value != 0", 855);
    SetDWordValue(name, number);
}

void CNFG_Registry::UnLoad(const wchar_t* subkey)
{
    CheckName(subkey != nullptr, L"name_of_subkey_to_unload != 0", 903);
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    Check(RegUnLoadKeyW(m_currentKey, subkey), L"Unable to unload registry key.", 910);
}

void CNFG_Registry::SetRootKey(const CNFG_Hkey& key, const RWWString& rootKeyName)
{
    LCMN_StaticCriticalSectionLock lock(g_registryLock);
    m_rootKey = key;
    m_rootKeyName = rootKeyName;
}
