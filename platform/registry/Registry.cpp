/*
 * Implements the Win32 registry calls on top of a store of keys and values. A call first resolves
 * its HKEY to a store, a key id and the rights of the handle, then checks names and arguments,
 * lets the store do the work and copies the answer into the caller's buffers. Keys of another
 * machine take a separate path that serves opening, querying a value and closing; the other calls
 * refuse them. Value data is converted when it enters the store and converted back on delivery.
 * Waiting for changes works by comparing change marks at intervals.
 */
#include "registry/Registry.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "private/iRegistryData.h"
#include "private/iRegistryKey.h"
#include "private/iRegistryRemote.h"
#include "private/iRegistryStore.h"
#include "rwtools/RWWString.h"
#include "win32/ProductRoot.h"
#include "win32/Win32Process.h"
#include "win32/Win32Wait.h"
#include "win32/Win32Waitable.h"

namespace {

constexpr DWORD kMaximumAllowed = 0x02000000;
// A change is noticed up to about 50 ms after it happens. A shorter pause would make every waiting
// watch read the store more often.
constexpr auto kNotifyPollInterval = std::chrono::milliseconds(50);

// What a handle stands for during one call. The shared pointers keep the store and the key object
// alive until the call ends, even if another thread closes the handle meanwhile.
struct Key {
    std::shared_ptr<iRegistryStore> store;
    int64_t id = 0;
    REGSAM access = 0;
    std::shared_ptr<iRegistryKey> object;  // null for a predefined key
};

// The hive slot of a predefined key, or -1 for any other handle.
int PredefinedSlot(HKEY key)
{
    // The handle value itself is the identity: HKEY_LOCAL_MACHINE is 0x80000002 and so gives slot
    // 2. No handle table is consulted.
    ULONG_PTR value = reinterpret_cast<ULONG_PTR>(key);
    for (int slot = 0; slot <= 6; ++slot) {
        if (value == reinterpret_cast<ULONG_PTR>(VELMO_PREDEFINED_HKEY(0x80000000 + slot))) {
            return slot;
        }
    }
    return -1;
}

LONG Resolve(HKEY key, Key& resolved)
{
    int slot = PredefinedSlot(key);
    if (slot >= 0) {
        // Being a predefined key is not enough, since some slots may have no hive behind them.
        // Those are answered like a bad handle.
        if (!iRegistryStore::HasHive(slot)) {
            return ERROR_INVALID_HANDLE;
        }
        LONG error = ERROR_SUCCESS;
        resolved.store = iRegistryStore::Current(error);
        if (!resolved.store) {
            return error;
        }
        resolved.id = resolved.store->HiveId(slot);
        // Predefined keys were not opened with particular rights, so they pass every later check
        // in ResolveFor.
        resolved.access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    if (key == nullptr) {
        return ERROR_INVALID_HANDLE;
    }
    // Registry calls report through their return value, so a handle lookup that fails must not
    // disturb the caller's last error.
    DWORD lastError = GetLastError();
    std::shared_ptr<iRegistryKey> object = PlatformReferenceHandleAs<iRegistryKey>(reinterpret_cast<HANDLE>(key));
    SetLastError(lastError);
    if (!object) {
        // Another machine's registry is read only.
        return iRegistryRemoteKeyOf(key) ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
    }
    resolved.store = object->store;
    resolved.id = object->id;
    resolved.access = object->access;
    // Moved last, because the pointer is empty afterwards and the lines above still read through
    // it.
    resolved.object = std::move(object);
    return ERROR_SUCCESS;
}

// Resolves a handle that must carry the right.
LONG ResolveFor(HKEY key, REGSAM right, Key& resolved)
{
    LONG result = Resolve(key, resolved);
    // All bits of the right must be present, not just one. A handle opened with KEY_READ passes
    // for KEY_QUERY_VALUE but not for KEY_SET_VALUE.
    if (result == ERROR_SUCCESS && (resolved.access & right) != right) {
        return ERROR_ACCESS_DENIED;
    }
    return result;
}

// Signals the event once the key changes (or its handle is closed, or the
// store fails), from a thread of its own that looks at the key's change
// marks now and then, as the waiting form does. The watcher holds its own
// handle of the event, so the caller may close theirs at any time.
LONG WatchInBackground(HKEY key, const Key& resolved, bool subtree, DWORD filter, HANDLE event)
{
    auto waitable = PlatformReferenceHandleAs<PlatformWaitableObject>(event);
    if (!waitable) {
        return ERROR_INVALID_HANDLE;
    }
    std::string before;
    // The starting mark is taken before the call returns, not in the thread. Otherwise a change
    // made right after the return could become part of the starting mark and go unnoticed.
    LONG status = resolved.store->ChangeMark(resolved.id, subtree, filter, before);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // A predefined key is never closed; an opened one is watched while open.
    std::weak_ptr<iRegistryKey> opened = std::dynamic_pointer_cast<iRegistryKey>(PlatformReferenceHandle(key));
    // A predefined key has no key object, so the weak pointer is expired from the start, and
    // without this flag the event would fire at the first look. For an opened key the pointer is
    // weak on purpose: a shared one would keep the key alive and hide that it was closed.
    bool predefined = PredefinedSlot(key) >= 0;
    HANDLE own = PlatformInsertWaitableHandle(waitable->Waitable());
    // The thread is detached and outlives this call, so everything it uses is captured by value.
    // Its copy of the store pointer keeps the store open until the watch ends.
    std::thread([store = resolved.store, id = resolved.id, subtree, filter, before, opened, predefined, own] {
        for (;;) {
            std::this_thread::sleep_for(kNotifyPollInterval);
            if (!predefined && opened.expired()) {
                break;
            }
            std::string now;
            if (store->ChangeMark(id, subtree, filter, now) != ERROR_SUCCESS || now != before) {
                break;
            }
        }
        SetEvent(own);
        CloseHandle(own);
    }).detach();
    return ERROR_SUCCESS;
}

// Replaces the generic rights by registry rights, since ResolveFor compares specific bits.
// GENERIC_READ with KEY_SET_VALUE becomes KEY_READ with KEY_SET_VALUE. Maximum allowed is answered
// with full access, and other bits pass through unchanged.
REGSAM MapRights(REGSAM desired)
{
    REGSAM rights = desired & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | kMaximumAllowed);
    if (desired & (GENERIC_READ | GENERIC_EXECUTE)) {
        rights |= KEY_READ;
    }
    if (desired & GENERIC_WRITE) {
        rights |= KEY_WRITE;
    }
    if (desired & (GENERIC_ALL | kMaximumAllowed)) {
        rights |= KEY_ALL_ACCESS;
    }
    return rights;
}

// A name the store can keep as it is: no NUL (which would cut it at the
// interface) and nothing its UTF-8 text would change (unpaired surrogates,
// values past U+10FFFF). Such a name would otherwise be stored, and found,
// as another name.
bool StorableName(const std::wstring& name)
{
    for (wchar_t c : name) {
        // The unsigned cast turns a negative wchar_t into a huge value, which the upper limit then
        // refuses. Surrogates are refused even in pairs, because each unit is judged alone.
        auto value = static_cast<uint32_t>(c);
        if (value == 0 || (value >= 0xD800 && value < 0xE000) || value > 0x10FFFF) {
            return false;
        }
    }
    return true;
}

// Cuts a path into key names. An empty path gives no names and means the key itself. One closing
// backslash is dropped, but a leading or doubled one is an error. For "A\B\" followed by nothing,
// size is 4 and length 3: the first round takes "A" and the second, from 2 to 3, takes "B". On an
// error the list may hold the names found so far, so check the status before using it.
LONG SplitPath(const std::wstring& subKey, std::vector<std::wstring>& path)
{
    path.clear();
    if (subKey.empty()) {
        return ERROR_SUCCESS;
    }
    if (subKey.front() == L'\\') {
        return ERROR_BAD_PATHNAME;
    }
    size_t length = subKey.back() == L'\\' ? subKey.size() - 1 : subKey.size();
    for (size_t start = 0;;) {
        // Without a further backslash find gives npos, and the minimum turns that into the end of
        // the path. It also keeps a dropped closing backslash out of the last name.
        size_t end = std::min(subKey.find(L'\\', start), length);
        if (end == start) {
            return ERROR_BAD_PATHNAME;
        }
        if (end - start > kPlatformRegMaxKeyNameLength) {
            return ERROR_INVALID_PARAMETER;
        }
        path.push_back(subKey.substr(start, end - start));
        if (end == length) {
            return ERROR_SUCCESS;
        }
        start = end + 1;
    }
}

// A path of keys to look up: a name the store cannot keep names no key.
LONG SplitPath(LPCWSTR subKey, std::vector<std::wstring>& path)
{
    // A null path is treated as an empty one.
    LONG status = SplitPath(subKey != nullptr ? std::wstring(subKey) : std::wstring(), path);
    if (status == ERROR_SUCCESS && !std::all_of(path.begin(), path.end(), StorableName)) {
        status = ERROR_FILE_NOT_FOUND;
    }
    return status;
}

// A path of names that new keys may be made of.
LONG SplitNewPath(const std::wstring& subKey, std::vector<std::wstring>& path)
{
    LONG status = SplitPath(subKey, path);
    if (status == ERROR_SUCCESS && !std::all_of(path.begin(), path.end(), StorableName)) {
        status = ERROR_INVALID_PARAMETER;
    }
    return status;
}

// Used where a value is written. Lookups check just StorableName, so a name that is too long is
// passed on to the store there. The empty name is accepted, as it is the key's default value.
bool StorableValueName(const std::wstring& name)
{
    return name.size() <= kPlatformRegMaxValueNameLength && StorableName(name);
}

HKEY NewHandle(const Key& parent, int64_t id, REGSAM access)
{
    // The object remembers the rights granted now, and ResolveFor reads them back on later calls.
    // Whoever receives the handle must close it with RegCloseKey.
    auto object = std::make_shared<iRegistryKey>(parent.store, id, access);
    return reinterpret_cast<HKEY>(PlatformInsertHandle(object));
}

// A null name means the default value, which is stored under the empty name.
std::wstring ValueName(LPCWSTR name) { return name != nullptr ? std::wstring(name) : std::wstring(); }

// Copies a name into a caller's buffer counted in WCHARs with its NUL.
LONG DeliverName(const std::wstring& name, LPWSTR buffer, LPDWORD length)
{
    // The length counts the NUL on the way in but not on the way out: "Run" needs a length of at
    // least 4 and comes back with 3. When the buffer is too short, neither it nor the length is
    // changed. Both pointers must have been checked by the caller.
    if (name.size() + 1 > *length) {
        return ERROR_MORE_DATA;
    }
    std::wmemcpy(buffer, name.c_str(), name.size() + 1);
    *length = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// A class name where the caller asks for it, or only its length.
LONG DeliverClass(const std::wstring& className, LPWSTR buffer, LPDWORD length)
{
    // The class is optional, so a missing length means that nobody asked and is no error.
    if (length == nullptr) {
        return ERROR_SUCCESS;
    }
    if (buffer != nullptr) {
        return DeliverName(className, buffer, length);
    }
    *length = static_cast<DWORD>(className.size());
    return ERROR_SUCCESS;
}

// Copies value data as RegQueryValueExW delivers it.
LONG DeliverData(const iRegistryStore::ValueEntry& value, LPDWORD type, BYTE* data, LPDWORD dataSize)
{
    // The type is set before the size is looked at, so the caller learns it even when the data
    // does not fit.
    if (type != nullptr) {
        *type = value.type;
    }
    if (dataSize == nullptr) {
        return ERROR_SUCCESS;
    }
    // The size is measured after the conversion, since the caller's buffer has to hold the
    // interface form and not the stored one.
    std::string bytes = registry_data::FromStored(value.type, value.data);
    DWORD size = static_cast<DWORD>(bytes.size());
    if (data != nullptr) {
        // A short buffer gets no partial data. If 10 bytes are needed and 4 are offered, the size
        // becomes 10 and the answer is ERROR_MORE_DATA, so the caller can allocate and ask again.
        // Without a buffer the same size comes back with ERROR_SUCCESS.
        if (*dataSize < size) {
            *dataSize = size;
            return ERROR_MORE_DATA;
        }
        if (size != 0) {
            std::memcpy(data, bytes.data(), size);
        }
    }
    *dataSize = size;
    return ERROR_SUCCESS;
}

bool IsThisMachine(std::wstring name)
{
    // Leading backslashes are removed, so a name in the \\server form compares like a bare one.
    // Nothing left after that counts as this machine.
    while (!name.empty() && name.front() == L'\\') {
        name.erase(0, 1);
    }
    WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    // If the computer's own name cannot be read it stays empty, and then just an empty name and
    // localhost are taken as local.
    std::wstring own = GetComputerNameW(computer, &size) ? std::wstring(computer, size) : std::wstring();
    RWWString given(name);
    return given.isNull() || given.compareTo(RWWString(own), RWWString::ignoreCase) == 0 ||
           given.compareTo(RWWString(L"localhost"), RWWString::ignoreCase) == 0;
}

// Takes no desired rights, because keys of another machine cannot be written through these calls
// anyway. The caller has already set the result to null, so a failure leaves it null.
LONG OpenRemote(const iRegistryRemoteKey& remote, LPCWSTR subKey, PHKEY result)
{
    std::vector<std::wstring> path;
    std::shared_ptr<iRegistryRemoteKey> opened;
    LONG status = SplitPath(subKey, path);
    if (status == ERROR_SUCCESS) {
        status = remote.Open(path, opened);
    }
    if (status == ERROR_SUCCESS) {
        *result = reinterpret_cast<HKEY>(PlatformInsertHandle(opened));
    }
    return status;
}

LONG NotSupported(HKEY key)
{
    // The handle is still resolved, so a bad one is reported as such and a key of another machine
    // as access denied, before the missing support is mentioned.
    Key resolved;
    LONG result = Resolve(key, resolved);
    return result != ERROR_SUCCESS ? result : ERROR_NOT_SUPPORTED;
}

}  // namespace

std::string PlatformRegistryPath()
{
    const char* path = std::getenv("VELMO_REGISTRY");
    // An empty variable counts as unset. The environment is read at each call, so the answer
    // follows a later change of it.
    if (path != nullptr && *path != '\0') {
        return path;
    }
    return PlatformProductPath("registry.db");
}

// Applies the conversion that RegSetValueExW uses. PlatformRegApplyChanges expects its data in
// this stored form already and does not convert it.
bool PlatformRegistryStoredData(DWORD type, const BYTE* data, DWORD size, std::string& stored)
{
    return registry_data::ToStored(type, data, size, stored);
}

std::string PlatformRegistryInterfaceData(DWORD type, const std::string& stored)
{
    return registry_data::FromStored(type, stored);
}

LSTATUS RegConnectRegistryW(LPCWSTR machineName, HKEY key, PHKEY result)
{
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    // The result is nulled first, so a refused root does not leave an old handle in the caller's
    // variable.
    if (key != HKEY_LOCAL_MACHINE && key != HKEY_USERS) {
        return ERROR_INVALID_HANDLE;
    }
    if (machineName != nullptr && !IsThisMachine(machineName)) {
        return iRegistryConnectRemote(machineName, key, result);
    }
    Key hive;
    LONG status = Resolve(key, hive);
    // Gives a new handle on the hive instead of handing back the predefined key, so the caller has
    // one of its own to close.
    if (status == ERROR_SUCCESS) {
        *result = NewHandle(hive, hive.id, KEY_ALL_ACCESS);
    }
    return status;
}

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result)
{
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    // Must come before Resolve, which answers ERROR_ACCESS_DENIED for a key of another machine
    // although opening below it is allowed.
    if (std::shared_ptr<iRegistryRemoteKey> remote = iRegistryRemoteKeyOf(key)) {
        return OpenRemote(*remote, subKey, result);
    }
    Key parent;
    std::vector<std::wstring> path;
    LONG status = Resolve(key, parent);
    if (status == ERROR_SUCCESS) {
        status = SplitPath(subKey, path);
    }
    if (status == ERROR_SUCCESS && (options & REG_OPTION_OPEN_LINK)) {
        status = ERROR_NOT_SUPPORTED;
    }
    int64_t id = 0;
    if (status == ERROR_SUCCESS) {
        status = parent.store->Open(parent.id, path, id);
    }
    if (status == ERROR_SUCCESS) {
        *result = NewHandle(parent, id, MapRights(desired));
    }
    return status;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR className, DWORD options,
                        REGSAM desired, const SECURITY_ATTRIBUTES*, PHKEY result, LPDWORD disposition)
{
    if (result == nullptr || reserved != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    // Refused outright, since quietly making an ordinary key would leave, for instance, a volatile
    // key behind as a lasting one.
    if (options & (REG_OPTION_VOLATILE | REG_OPTION_CREATE_LINK | REG_OPTION_BACKUP_RESTORE)) {
        return ERROR_NOT_SUPPORTED;
    }
    Key parent;
    std::vector<std::wstring> path;
    LONG status = Resolve(key, parent);
    if (status == ERROR_SUCCESS) {
        status = SplitNewPath(subKey != nullptr ? std::wstring(subKey) : std::wstring(), path);
    }
    int64_t id = 0;
    bool created = false;
    if (status == ERROR_SUCCESS) {
        // A null class is passed as an empty one. The store reports through created whether the
        // key is new, which decides the disposition below.
        status = parent.store->Create(parent.id, path, className != nullptr ? className : L"", id, created);
    }
    if (status == ERROR_SUCCESS) {
        *result = NewHandle(parent, id, MapRights(desired));
        if (disposition != nullptr) {
            *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
        }
    }
    return status;
}

LSTATUS RegCloseKey(HKEY key)
{
    // Predefined keys have no entry in the handle table, so closing one is a success that does
    // nothing.
    if (PredefinedSlot(key) >= 0) {
        return ERROR_SUCCESS;
    }
    Key resolved;
    LONG status = Resolve(key, resolved);
    // Resolve refuses a key of another machine with ERROR_ACCESS_DENIED, yet its handle must still
    // be released. The second test tells that case from a real refusal.
    if (status == ERROR_SUCCESS || (status == ERROR_ACCESS_DENIED && iRegistryRemoteKeyOf(key))) {
        status = ERROR_SUCCESS;
        DWORD lastError = GetLastError();
        CloseHandle(reinterpret_cast<HANDLE>(key));
        SetLastError(lastError);
    }
    return status;
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    // A name is required, so this call cannot delete the key of the handle itself. A lone
    // backslash gets past this line but is refused by SplitPath.
    if (subKey == nullptr || *subKey == L'\0') {
        return ERROR_INVALID_PARAMETER;
    }
    Key parent;
    std::vector<std::wstring> path;
    LONG status = Resolve(key, parent);
    if (status == ERROR_SUCCESS) {
        status = SplitPath(subKey, path);
    }
    return status == ERROR_SUCCESS ? parent.store->DeleteKey(parent.id, path) : status;
}

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey)
{
    Key parent;
    std::vector<std::wstring> path;
    LONG status = Resolve(key, parent);
    if (status == ERROR_SUCCESS) {
        status = SplitPath(subKey, path);
    }
    // Unlike RegDeleteKeyW, this accepts a null or empty name, and then works on the handle's own
    // key. The last argument tells the store which of the two cases it has.
    return status == ERROR_SUCCESS ? parent.store->DeleteTree(parent.id, path, path.empty()) : status;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD reserved, LPDWORD type, BYTE* data,
                         LPDWORD dataSize)
{
    // A buffer without a size is refused because nothing would bound the copy. A size without a
    // buffer is allowed and asks how much is needed.
    if (reserved != nullptr || (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    Key resolved;
    iRegistryStore::ValueEntry value;
    LONG status = ERROR_SUCCESS;
    if (std::shared_ptr<iRegistryRemoteKey> remote = iRegistryRemoteKeyOf(key)) {
        // The condition of the following branch both resolves the handle and stores the result, so
        // a refusal leaves the block in status and is returned below.
        status = remote->QueryValue(ValueName(valueName), value);
    } else if ((status = ResolveFor(key, KEY_QUERY_VALUE, resolved)) == ERROR_SUCCESS) {
        // A name the store could not keep cannot belong to a value, so the answer is "not found"
        // without asking.
        status = StorableName(ValueName(valueName))
                     ? resolved.store->QueryValue(resolved.id, ValueName(valueName), value)
                     : ERROR_FILE_NOT_FOUND;
    }
    return status == ERROR_SUCCESS ? DeliverData(value, type, data, dataSize) : status;
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    std::wstring name = ValueName(valueName);
    std::string stored;
    // The data and the name are checked before the handle, so a call wrong in both respects
    // answers ERROR_INVALID_PARAMETER. A null pointer is fine when the size is 0.
    if ((data == nullptr && dataSize != 0) || !StorableValueName(name) ||
        !registry_data::ToStored(type, data, dataSize, stored)) {
        return ERROR_INVALID_PARAMETER;
    }
    Key resolved;
    LONG status = ResolveFor(key, KEY_SET_VALUE, resolved);
    return status == ERROR_SUCCESS ? resolved.store->SetValue(resolved.id, name, type, stored) : status;
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    Key resolved;
    LONG status = ResolveFor(key, KEY_SET_VALUE, resolved);
    // No stored value can have such a name, so deleting it finds nothing.
    if (status == ERROR_SUCCESS && !StorableName(ValueName(valueName))) {
        status = ERROR_FILE_NOT_FOUND;
    }
    return status == ERROR_SUCCESS ? resolved.store->DeleteValue(resolved.id, ValueName(valueName)) : status;
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLength, LPDWORD, LPWSTR className,
                      LPDWORD classLength, FILETIME* lastWriteTime)
{
    if (name == nullptr || nameLength == nullptr || (className != nullptr && classLength == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    Key resolved;
    LONG status = ResolveFor(key, KEY_ENUMERATE_SUB_KEYS, resolved);
    iRegistryStore::KeyEntry entry;
    if (status == ERROR_SUCCESS) {
        // An opened key lends its cursor to the store, which keeps it from one call to the next. A
        // predefined key has no object to hold one, so the store gets null and works from the
        // index alone.
        status =
            resolved.store->EnumKey(resolved.id, index, entry, resolved.object ? &resolved.object->keyCursor : nullptr);
    }
    if (status == ERROR_SUCCESS) {
        // The name goes out before the class. If the class buffer is then too short, the call
        // fails although nameLength already holds the length without the NUL, so a retry must set
        // nameLength to the buffer size again.
        status = DeliverName(entry.name, name, nameLength);
    }
    if (status == ERROR_SUCCESS) {
        status = DeliverClass(entry.className, className, classLength);
    }
    if (status == ERROR_SUCCESS && lastWriteTime != nullptr) {
        *lastWriteTime = PlatformFileTimeFromValue(entry.lastWrite);
    }
    return status;
}

LSTATUS RegEnumKeyW(HKEY key, DWORD index, LPWSTR name, DWORD nameSize)
{
    // The size arrives by value, but the extended call writes the length back, so it needs a
    // variable to write to. The length is dropped here.
    DWORD length = nameSize;
    return RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR valueName, LPDWORD valueNameLength, LPDWORD reserved,
                      LPDWORD type, BYTE* data, LPDWORD dataSize)
{
    if (valueName == nullptr || valueNameLength == nullptr || reserved != nullptr ||
        (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    Key resolved;
    LONG status = ResolveFor(key, KEY_QUERY_VALUE, resolved);
    iRegistryStore::ValueEntry value;
    if (status == ERROR_SUCCESS) {
        // Values have a cursor separate from the one for keys, so a program can list both through
        // one handle in turn.
        status = resolved.store->EnumValue(resolved.id, index, value,
                                           resolved.object ? &resolved.object->valueCursor : nullptr);
    }
    if (status == ERROR_SUCCESS) {
        status = DeliverName(value.name, valueName, valueNameLength);
    }
    // The name has been delivered by now, so ERROR_MORE_DATA from here means the data was too
    // long. As with keys, the name length must be set again before a retry.
    return status == ERROR_SUCCESS ? DeliverData(value, type, data, dataSize) : status;
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR className, LPDWORD classLength, LPDWORD reserved, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values,
                         LPDWORD maxValueNameLength, LPDWORD maxValueLength, LPDWORD securityDescriptorSize,
                         FILETIME* lastWriteTime)
{
    if (reserved != nullptr || (className != nullptr && classLength == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    Key resolved;
    LONG status = ResolveFor(key, KEY_QUERY_VALUE, resolved);
    iRegistryStore::KeyInfo info;
    if (status == ERROR_SUCCESS) {
        status = resolved.store->QueryInfo(resolved.id, info);
    }
    if (status == ERROR_SUCCESS) {
        status = DeliverClass(info.className, className, classLength);
    }
    // A class that does not fit ends the call here, before any count or maximum has been written.
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // Every count is optional, and a null target is skipped.
    auto put = [](LPDWORD target, DWORD value) {
        if (target != nullptr) {
            *target = value;
        }
    };
    put(subKeys, info.subKeys);
    put(maxSubKeyLength, info.maxSubKeyLength);
    put(maxClassLength, info.maxClassLength);
    put(values, info.values);
    put(maxValueNameLength, info.maxValueNameLength);
    put(maxValueLength, info.maxValueLength);
    // Reported as 0, in line with RegGetKeySecurity and RegSetKeySecurity, which do not support
    // descriptors.
    put(securityDescriptorSize, 0);
    if (lastWriteTime != nullptr) {
        *lastWriteTime = PlatformFileTimeFromValue(info.lastWrite);
    }
    return ERROR_SUCCESS;
}

LSTATUS RegFlushKey(HKEY key)
{
    Key resolved;
    // Any valid handle may flush, whatever rights it was opened with.
    LONG status = Resolve(key, resolved);
    return status == ERROR_SUCCESS ? resolved.store->Flush() : status;
}

LSTATUS RegNotifyChangeKeyValue(HKEY key, BOOL watchSubtree, DWORD filter, HANDLE event, BOOL asynchronous)
{
    constexpr DWORD kKnownFilters = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_ATTRIBUTES |
                                    REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_CHANGE_SECURITY;
    // Needs at least one known kind of change and no unknown bits. With a filter of 0 there would
    // be nothing to wait for.
    if (filter == 0 || (filter & ~kKnownFilters) != 0) {
        return ERROR_INVALID_PARAMETER;
    }
    Key resolved;
    LONG status = ResolveFor(key, KEY_NOTIFY, resolved);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    // The asynchronous form returns at once and reports through the event. The other form ignores
    // the event and blocks the calling thread, without a time limit, until a change or a store
    // error.
    if (asynchronous) {
        return WatchInBackground(key, resolved, watchSubtree != FALSE, filter, event);
    }
    // Changes may come from other processes, which have no way to signal
    // this one: look at the key's change marks now and then.
    std::string before;
    status = resolved.store->ChangeMark(resolved.id, watchSubtree != FALSE, filter, before);
    while (status == ERROR_SUCCESS) {
        std::this_thread::sleep_for(kNotifyPollInterval);
        std::string now;
        status = resolved.store->ChangeMark(resolved.id, watchSubtree != FALSE, filter, now);
        // The first mark different from the starting one ends the wait with ERROR_SUCCESS; the
        // caller learns that something changed, not what.
        if (status == ERROR_SUCCESS && now != before) {
            break;
        }
    }
    return status;
}

LSTATUS PlatformRegQueryChangeMark(HKEY key, std::string& mark)
{
    Key resolved;
    LONG status = ResolveFor(key, KEY_NOTIFY, resolved);
    int64_t count = 0;
    if (status == ERROR_SUCCESS) {
        status = resolved.store->ChangeCount(count);
    }
    if (status == ERROR_SUCCESS) {
        // The handle selects the store and proves the right to watch, but the count is for the
        // whole store, so changes elsewhere alter the mark too. The path keeps equal counts of two
        // stores apart.
        mark = resolved.store->Path() + "|" + std::to_string(count);
    }
    return status;
}

LSTATUS PlatformRegQueryStoreChangeMark(std::string& mark)
{
    LONG status = ERROR_SUCCESS;
    std::shared_ptr<iRegistryStore> store = iRegistryStore::Current(status);
    if (!store) {
        return status;
    }
    // The store is first asked for a mark of its own, and the count is read when it has none to
    // give.
    if (store->SettledChangeMark(mark)) {
        return ERROR_SUCCESS;
    }
    int64_t count = 0;
    status = store->ChangeCount(count);
    if (status == ERROR_SUCCESS) {
        // The letter keeps this mark different from the one above: at count 42 one ends in "|s42",
        // the other in "|42".
        mark = store->Path() + "|s" + std::to_string(count);
    }
    return status;
}

namespace {

// The store's step of a change, checked as the store would check it.
LONG StepOf(const PlatformRegistryChange& change, std::shared_ptr<iRegistryStore>& store, iRegistryStore::Change& step)
{
    Key root;
    // Full access is demanded for every kind of change, even where a single call would need less.
    LONG status = ResolveFor(change.root, KEY_ALL_ACCESS, root);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    if (store && root.store != store) {
        return ERROR_INVALID_PARAMETER;  // one transaction needs one store
    }
    // The first change settles the store, and the test above holds later ones to it.
    store = root.store;
    step.base = root.id;
    status = SplitNewPath(change.subKey, step.path);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    step.name = change.valueName;
    // Checked for every kind of change, so a key change with an unusable value name is refused as
    // well. An empty name passes.
    if (!StorableValueName(step.name)) {
        return ERROR_INVALID_PARAMETER;
    }
    switch (change.kind) {
    case PlatformRegistryChange::kCreateKey:
        step.kind = iRegistryStore::Change::kCreateKey;
        return ERROR_SUCCESS;
    case PlatformRegistryChange::kDeleteKey:
        // The name checked is the name used: an empty path would empty the root.
        step.kind = iRegistryStore::Change::kDeleteTree;
        return step.path.empty() ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    case PlatformRegistryChange::kSetValue:
        step.kind = iRegistryStore::Change::kSetValue;
        step.type = change.type;
        // Taken over as it is: the caller must have converted the data, for example with
        // PlatformRegistryStoredData.
        step.data = change.stored;
        return ERROR_SUCCESS;
    case PlatformRegistryChange::kDeleteValue:
        step.kind = iRegistryStore::Change::kDeleteValue;
        return ERROR_SUCCESS;
    }
    // Reached by a kind that is none of the above.
    return ERROR_INVALID_PARAMETER;
}

}  // namespace

LSTATUS PlatformRegApplyChanges(const std::vector<PlatformRegistryChange>& changes, size_t* failedAt)
{
    std::shared_ptr<iRegistryStore> store;
    std::vector<iRegistryStore::Change> steps(changes.size());
    size_t failed = 0;
    LONG status = ERROR_SUCCESS;
    // Checks all changes before the store is asked to do anything. With three changes of which the
    // second is bad, failed stops at 1 and nothing is written. It rises only after a success, so
    // on an error it is the index of the culprit.
    while (failed < changes.size() && status == ERROR_SUCCESS) {
        status = StepOf(changes[failed], store, steps[failed]);
        failed += status == ERROR_SUCCESS ? 1 : 0;
    }
    // An empty list leaves the store unset and succeeds without touching one, with 0 as the index
    // reported.
    if (status == ERROR_SUCCESS && store) {
        // Hands over all steps at once. From here on failed is the store's to set, so an error
        // names the step that the store could not carry out.
        status = store->Apply(steps, failed);
    }
    if (failedAt != nullptr) {
        *failedAt = status == ERROR_SUCCESS ? changes.size() : failed;
    }
    return status;
}

// For this call and the ones below, the answer depends on the handle alone. The other arguments
// are not looked at, and no output is written.
LSTATUS RegGetKeySecurity(HKEY key, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, LPDWORD) { return NotSupported(key); }
LSTATUS RegSetKeySecurity(HKEY key, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR) { return NotSupported(key); }
LSTATUS RegLoadKeyW(HKEY key, LPCWSTR, LPCWSTR) { return NotSupported(key); }
LSTATUS RegUnLoadKeyW(HKEY key, LPCWSTR) { return NotSupported(key); }
LSTATUS RegReplaceKeyW(HKEY key, LPCWSTR, LPCWSTR, LPCWSTR) { return NotSupported(key); }
LSTATUS RegRestoreKeyW(HKEY key, LPCWSTR, DWORD) { return NotSupported(key); }
LSTATUS RegSaveKeyW(HKEY key, LPCWSTR, const SECURITY_ATTRIBUTES*) { return NotSupported(key); }
