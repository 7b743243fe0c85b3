#pragma once
// An object over the registry calls: connected to a root key, it opens or
// creates one current key below it and reads, writes, enumerates and
// administers values and keys there. Every failed call throws
// COMN_Win32Exception with the call's result and a text naming the key or
// value; the result is also kept as the last error. All calls of all such
// objects in the process are serialised by one process-wide lock; one
// object is meant for one thread at a time.
#include <string>

#include "CNFG/CNFG_Hkey.h"
#include "COMN/COMN_WStringVector.h"
#include "registry/Registry.h"
#include "rwtools/RWWString.h"

class CNFG_Registry {
public:
    CNFG_Registry();
    virtual ~CNFG_Registry();

    // Makes the root key HKEY_CLASSES_ROOT or HKEY_CURRENT_USER itself (a
    // machine name is refused there), or connects to the root key of the
    // machine (null: this one).
    virtual void Connect(HKEY rootKey, const wchar_t* machineName = nullptr);
    // Creates or opens a key below the root; it becomes the current key.
    virtual void CreateKey(const wchar_t* name, const wchar_t* className = nullptr,
                           DWORD options = REG_OPTION_NON_VOLATILE, REGSAM access = KEY_ALL_ACCESS,
                           const SECURITY_ATTRIBUTES* security = nullptr, DWORD* disposition = nullptr);
    // Deletes a key below the current key, or with a path X\Y the key Y
    // below X (X, below the root, becomes the current key), with all its
    // subkeys. The first subkey that cannot be deleted ends the deletion.
    virtual void DeleteKey(const wchar_t* name);
    virtual void DeleteValue(const wchar_t* name);
    // Both throw ERROR_NO_MORE_ITEMS past the end: bound the loops with
    // GetNumberOfSubkeys and GetNumberOfValues.
    virtual void EnumerateKeys(DWORD index, RWWString& name);
    virtual void EnumerateValues(DWORD index, RWWString& name, BYTE* data, DWORD& dataSize);
    virtual void Flush();
    virtual void GetClassName(RWWString& text);
    virtual void GetComputerName(RWWString& text);
    // A REG_DWORD value; any other type throws TYPE_E_TYPEMISMATCH.
    virtual void GetDWordValue(const wchar_t* name, DWORD& number);
    virtual void GetKeyName(RWWString& text);
    virtual DWORD GetNumberOfSubkeys();
    virtual DWORD GetNumberOfValues();
    virtual void GetRootKeyName(RWWString& text);
    virtual void GetSecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, DWORD& size);
    // A text of fewer than 2048 characters, up to its first NUL.
    virtual void GetStringValue(const wchar_t* name, RWWString& text);
    // The same, answering false and an empty text instead of throwing.
    virtual bool GetStringValue(const wchar_t* name, std::wstring& text);
    virtual void GetMultiStringValue(const wchar_t* name, COMN_WStringVector& list);
    virtual void GetValue(const wchar_t* name, COMN_WStringVector& list);
    virtual void GetValue(const wchar_t* name, RWWString& text);
    virtual void GetValue(const wchar_t* name, DWORD& number);
    virtual void Load(const wchar_t* subkey, const wchar_t* file);
    // Waits until the current key changes (asynchronous notification is not
    // offered); the process-wide lock is not held while it waits.
    virtual void NotifyChange(HANDLE event, DWORD filter, bool watchSubtree, bool asynchronous);
    virtual void QueryInfo();
    // The stored type is answered, not compared.
    virtual void QueryValue(const wchar_t* name, DWORD& type, BYTE* buffer, DWORD& size);
    virtual void Replace(const wchar_t* subkey, const wchar_t* newFile, const wchar_t* backupFile);
    virtual void Restore(const wchar_t* file, DWORD flags);
    virtual void Save(const wchar_t* file, const SECURITY_ATTRIBUTES* security);
    virtual void SetDWordValue(const wchar_t* name, DWORD number);
    virtual void SetSecurity(SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor);
    virtual void SetStringValue(const wchar_t* name, const RWWString& text);
    virtual void SetMultiStringValue(const wchar_t* name, const COMN_WStringVector& list);
    virtual void SetRawValue(const wchar_t* name, DWORD type, const BYTE* data, DWORD size);
    virtual void SetValue(const wchar_t* name, const RWWString& text);
    virtual void SetValue(const wchar_t* name, const COMN_WStringVector& list);
    virtual void SetValue(const wchar_t* name, DWORD number);
    virtual void UnLoad(const wchar_t* subkey);

    // Opens a key below the root as the current key and reads its counts.
    void Open(const wchar_t* name, REGSAM access);
    // Whether the key below the current key opens; throws nothing.
    bool KeyExists(const wchar_t* name, REGSAM access);
    void SetRootKey(const CNFG_Hkey& key, const RWWString& rootKeyName);

    LONG GetLastError() const { return m_lastError; }
    // The counts and time of the last QueryInfo.
    DWORD GetLongestSubkeyNameLength() const { return m_longestSubkeyName; }
    DWORD GetLongestClassNameLength() const { return m_longestClassName; }
    DWORD GetLongestValueNameLength() const { return m_longestValueName; }
    DWORD GetLongestValueDataLength() const { return m_longestValueData; }
    DWORD GetSecurityDescriptorSize() const { return m_securityDescriptorSize; }
    FILETIME GetLastWriteTime() const { return m_lastWriteTime; }

protected:
    // Keeps the result as the last error and throws it when it is not 0.
    void Check(LONG result, const RWWString& text, int line);

    CNFG_Hkey m_currentKey;
    CNFG_Hkey m_rootKey;
    LONG m_lastError;
    RWWString m_className;
    RWWString m_computerName;
    RWWString m_keyName;
    RWWString m_rootKeyName;
    DWORD m_subkeys;
    DWORD m_values;
    DWORD m_longestSubkeyName;
    DWORD m_longestClassName;
    DWORD m_longestValueName;
    DWORD m_longestValueData;
    DWORD m_securityDescriptorSize;
    FILETIME m_lastWriteTime;
};
