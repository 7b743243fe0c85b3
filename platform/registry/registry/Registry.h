#pragma once
// The registry calls of advapi, over a SQLite store shared by every process
// of the installation. See docs/design.md, "Registry store".
//
// Keys and values keep the Windows model: key and value names compare
// without regard to case and keep the spelling they were created with;
// subkeys enumerate in name order, values in the order of their creation.
// Data keep their Windows byte layouts in the store (REG_SZ, REG_EXPAND_SZ
// and REG_MULTI_SZ as UTF-16LE with their NULs, REG_DWORD as 4 little-endian
// bytes); at this interface string data are WCHAR arrays, so sizes of
// string data count sizeof(WCHAR) bytes per character. Each call is one
// atomic change. Handles are kernel handles (win32/Win32Handle.h) closed by
// RegCloseKey.
#include <cstddef>
#include <string>
#include <vector>

#include "win32/Win32Error.h"
#include "win32/Win32Security.h"
#include "win32/Win32Time.h"
#include "win32/Win32Types.h"

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef LONG LSTATUS;
typedef DWORD SECURITY_INFORMATION;

// The predefined keys, sign-extended as on 64-bit Windows.
#define VELMO_PREDEFINED_HKEY(n) (reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(n))))
#define HKEY_CLASSES_ROOT VELMO_PREDEFINED_HKEY(0x80000000)
#define HKEY_CURRENT_USER VELMO_PREDEFINED_HKEY(0x80000001)
#define HKEY_LOCAL_MACHINE VELMO_PREDEFINED_HKEY(0x80000002)
#define HKEY_USERS VELMO_PREDEFINED_HKEY(0x80000003)
#define HKEY_PERFORMANCE_DATA VELMO_PREDEFINED_HKEY(0x80000004)
#define HKEY_CURRENT_CONFIG VELMO_PREDEFINED_HKEY(0x80000005)
#define HKEY_DYN_DATA VELMO_PREDEFINED_HKEY(0x80000006)

// The limits of names and nesting, as Windows has them.
constexpr size_t kPlatformRegMaxKeyNameLength = 255;
constexpr size_t kPlatformRegMaxValueNameLength = 16383;
constexpr size_t kPlatformRegMaxKeyDepth = 512;  // levels below the hive

// Access rights of a key handle. Value calls check the rights of the handle
// they are given, as Windows does; opening and creating below a handle need
// no right on it (there are no per-key security descriptors here).
#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
#define KEY_NOTIFY 0x0010
#define KEY_CREATE_LINK 0x0020
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define KEY_READ 0x00020019
#define KEY_WRITE 0x00020006
#define KEY_EXECUTE KEY_READ
#define KEY_ALL_ACCESS 0x000F003F

// Creation options. Only non-volatile keys exist here.
#define REG_OPTION_RESERVED 0x00000000L
#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_OPTION_CREATE_LINK 0x00000002L
#define REG_OPTION_BACKUP_RESTORE 0x00000004L
#define REG_OPTION_OPEN_LINK 0x00000008L

#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_DWORD_LITTLE_ENDIAN 4
#define REG_DWORD_BIG_ENDIAN 5
#define REG_LINK 6
#define REG_MULTI_SZ 7
#define REG_RESOURCE_LIST 8
#define REG_QWORD 11

#define REG_NOTIFY_CHANGE_NAME 0x00000001L
#define REG_NOTIFY_CHANGE_ATTRIBUTES 0x00000002L
#define REG_NOTIFY_CHANGE_LAST_SET 0x00000004L
#define REG_NOTIFY_CHANGE_SECURITY 0x00000008L

// Remote registries are not reachable: a machine name other than this
// computer's (GetComputerNameW, with or without leading backslashes)
// answers ERROR_BAD_NETPATH; HKEY_CLASSES_ROOT and HKEY_CURRENT_USER answer
// ERROR_INVALID_HANDLE, as on Windows.
LSTATUS RegConnectRegistryW(LPCWSTR machineName, HKEY key, PHKEY result);

// A sub key path is a name or several joined by backslashes; a leading
// backslash or an empty component answers ERROR_BAD_PATHNAME. Null or empty
// opens the key itself again. On failure *result is null.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
// Creates the missing keys of the path in one change. Volatile keys, links
// and backup semantics answer ERROR_NOT_SUPPORTED. A name longer than 255
// characters, a key more than 512 levels below its hive, and a name the
// store cannot keep as it is (an unpaired surrogate) answer
// ERROR_INVALID_PARAMETER.
LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options,
                        REGSAM desired, const SECURITY_ATTRIBUTES* security, PHKEY result,
                        LPDWORD disposition);
LSTATUS RegCloseKey(HKEY key);

// Deletes a key without subkeys (one with subkeys answers ERROR_ACCESS_DENIED);
// its values go with it. Handles still open on it answer ERROR_KEY_DELETED.
LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey);
// Deletes a key with everything below it in one change; a null sub key
// empties the key itself (its subkeys and values go, the key stays).
LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey);

// A null or empty name is the key's unnamed (default) value.
LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, BYTE* data,
                         LPDWORD dataSize);
// String data must be a whole number of WCHARs; any other type is stored as
// the bytes given. A value name longer than 16383 characters or with an
// unpaired surrogate answers ERROR_INVALID_PARAMETER.
LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize);
LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName);

// Name buffers and lengths count WCHARs, the NUL included on the way in and
// left out on the way out; a short buffer answers ERROR_MORE_DATA, an index
// past the end ERROR_NO_MORE_ITEMS.
LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD reserved,
                      LPWSTR className, LPDWORD classLength, FILETIME* lastWriteTime);
LSTATUS RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD nameSize);
LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength,
                      LPDWORD reserved, LPDWORD type, BYTE* data, LPDWORD dataSize);

// Name lengths count WCHARs without the NUL; the longest data counts bytes
// as RegQueryValueExW delivers them. The security descriptor size is 0.
LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classLength, LPDWORD reserved,
                         LPDWORD subKeys, LPDWORD maxSubKeyLength, LPDWORD maxClassLength,
                         LPDWORD values, LPDWORD maxValueNameLength, LPDWORD maxValueLength,
                         LPDWORD securityDescriptorSize, FILETIME* lastWriteTime);

// Writes the store's committed changes through to its database file.
LSTATUS RegFlushKey(HKEY key);

// Waits until the key (or, with watchSubtree, a key below it) changes as the
// filter says, including changes made by other processes; the key's own
// deletion counts as a change. The asynchronous form returns at once and
// signals the event once, at the change or when the key's handle is closed.
LSTATUS RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD filter, HANDLE event,
                                BOOL asynchronous);

// Not a Win32 call: a text that is the same for two calls only when nothing
// in the key's store changed in between, whichever process changed it. Lets
// readers of a whole subtree keep what they read until the store changes.
LSTATUS PlatformRegQueryChangeMark(HKEY key, std::string& mark);
// The same for the whole store a call from a predefined key would use now.
// While no change is under way it is read from the counter of changes that
// every process writing the store keeps in the file beside it
// ("<store>-changes"), without a database query.
LSTATUS PlatformRegQueryStoreChangeMark(std::string& mark);

// Not a Win32 call: a list of changes made in one transaction of the store,
// so that all or none of them happen, a reader never sees part of them and
// two lists applied at once never mix. Each change names a key by a root
// (a predefined key or an open handle of the same store) and a path below
// it; setting or deleting a value creates its key when it is missing, and
// deleting a key (with everything below it) or value that is missing is no
// failure. Names are checked as the calls check them, and a key deletion
// must name a key below its root. On failure nothing has changed, and
// *failedAt (when given) is the index of the change that failed, or the
// number of changes when the store as a whole failed (ERROR_BUSY, say).
struct PlatformRegistryChange {
    enum Kind { kCreateKey, kDeleteKey, kSetValue, kDeleteValue };
    Kind kind = kCreateKey;
    HKEY root = nullptr;
    std::wstring subKey;
    std::wstring valueName;  // kSetValue, kDeleteValue
    DWORD type = REG_NONE;   // kSetValue
    std::string stored;      // kSetValue: the data in the stored layout (PlatformRegistryStoredData)
};
LSTATUS PlatformRegApplyChanges(const std::vector<PlatformRegistryChange>& changes, size_t* failedAt);

// Keys carry no security descriptors and the store has no hive files: these
// check the handle and then answer ERROR_NOT_SUPPORTED.
LSTATUS RegGetKeySecurity(HKEY key, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor,
                          LPDWORD descriptorSize);
LSTATUS RegSetKeySecurity(HKEY key, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);
LSTATUS RegLoadKeyW(HKEY key, LPCWSTR subKey, LPCWSTR file);
LSTATUS RegUnLoadKeyW(HKEY key, LPCWSTR subKey);
LSTATUS RegReplaceKeyW(HKEY key, LPCWSTR subKey, LPCWSTR newFile, LPCWSTR oldFile);
LSTATUS RegRestoreKeyW(HKEY key, LPCWSTR file, DWORD flags);
LSTATUS RegSaveKeyW(HKEY key, LPCWSTR file, const SECURITY_ATTRIBUTES* security);

// The store's file: $VELMO_REGISTRY when set, else registry.db in the
// product root. A change of either variable takes effect at the next call
// that starts from a predefined key; handles keep the store they came from.
std::string PlatformRegistryPath();

// Value data between this interface's form and the Windows byte layout that
// the store keeps and that exchange formats carry (UTF-16LE strings with
// unpaired surrogates kept as they are). PlatformRegistryStoredData answers
// false for string data that are not whole WCHARs.
bool PlatformRegistryStoredData(DWORD type, const BYTE* data, DWORD size, std::string& stored);
std::string PlatformRegistryInterfaceData(DWORD type, const std::string& stored);
