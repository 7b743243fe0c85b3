#include "CNFG/CNFG_ConfigParamAccess.h"
#include "CNFG/CNFG_SoftwareRegKey.h"

#include <atomic>
#include <cstring>
#include <wchar.h>

#include <cwchar>
#include <string>
#include <vector>

#include "COMN/COMN_MessageText.h"
#include "COMN/COMN_Messages.h"
#include "COMN/COMN_UnrecoverableException.h"
#include "COMN/COMN_Win32Exception.h"
#include "COMN/COMN_new.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "win32/Win32CommandLine.h"
#include "win32/Win32Debug.h"
#include "win32/Win32Messages.h"
#include "win32/Win32Sync.h"

namespace {

constexpr const wchar_t* kSource = L"CNFG_ConfigParamAccess";
constexpr const wchar_t* kRootKeyName = L"HKEY_LOCAL_MACHINE";
constexpr const wchar_t* kValueTypeText = L"; Value Type: ";
constexpr const wchar_t* kConfigSwitch = L"-VESKconfig";
constexpr const wchar_t* kDefaultConfig = L"Default";
constexpr int kCreateTries = 6;

const wchar_t* const kTypeNames[] = {
    L"REG_NONE", L"REG_SZ",   L"REG_EXPAND_SZ", L"REG_BINARY",        L"REG_DWORD",
    L"REG_DWORD_BIG_ENDIAN",  L"REG_LINK",      L"REG_MULTI_SZ",      L"REG_RESOURCE_LIST",
};

// The root text and the configuration name, set once and then only read.
// The pointer and the lock need no constructor, because values are read
// while the program's statics are initialised.
struct State {
    RWWString root;
    RWWString config;
};
std::atomic<State*> g_state{nullptr};
LCMN_StaticCriticalSection g_stateLock;

const State& TheState()
{
    State* state = g_state.load(std::memory_order_acquire);
    if (state == nullptr) {
        LCMN_StaticCriticalSectionLock lock(g_stateLock);
        state = g_state.load(std::memory_order_acquire);
        if (state == nullptr) {
            RWWString config = CNFG_ConfigParamAccess::GetConfigName();
            state = new ("CNFG_ConfigParamAccess", __LINE__) State();
            state->root = CNFG_SoftwareRegKey::ProductKeyPath() + L"\\Settings";
            state->config = config;
            g_state.store(state, std::memory_order_release);
        }
    }
    return *state;
}

bool IsSystemSection(const wchar_t* section) { return std::wcsncmp(section, L"SYSTEM", 6) == 0; }

// The command line's tokens; blanks, tabs and line ends separate them.
std::vector<std::wstring> Tokens(const wchar_t* line)
{
    std::vector<std::wstring> tokens;
    std::wstring text = line != nullptr ? line : L"";
    size_t position = 0;
    for (;;) {
        size_t start = text.find_first_not_of(L" \t\r\n", position);
        if (start == std::wstring::npos) {
            return tokens;
        }
        size_t end = text.find_first_of(L" \t\r\n", start);
        tokens.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos) {
            return tokens;
        }
        position = end;
    }
}

}  // namespace

CNFG_ConfigParamAccess::CNFG_ConfigParamAccess() { TheState(); }

CNFG_ConfigParamAccess::~CNFG_ConfigParamAccess() = default;

RWWString CNFG_ConfigParamAccess::GetConfigName()
{
    std::vector<std::wstring> tokens = Tokens(GetCommandLineW());
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i] != kConfigSwitch) {
            continue;
        }
        if (i + 1 == tokens.size()) {
            break;
        }
        // The name becomes one key below Settings: it must not reach another.
        const std::wstring& name = tokens[i + 1];
        if (name.find_first_of(L"\\/\"") != std::wstring::npos || name.find(L"..") != std::wstring::npos) {
            RWWString text = RWWString(L"The configuration name after ") + kConfigSwitch +
                             L" on the command line is not valid: " + name.c_str();
            throw COMN_Win32Exception(ERROR_INVALID_NAME, text.data(), kSource, __LINE__);
        }
        return RWWString(name);
    }
    return RWWString(kDefaultConfig);
}

const wchar_t* CNFG_ConfigParamAccess::TypeName(DWORD type)
{
    return type < sizeof(kTypeNames) / sizeof(kTypeNames[0]) ? kTypeNames[type] : L"";
}

RWWString CNFG_ConfigParamAccess::KeyPath(const wchar_t* section, const wchar_t* name)
{
    const State& state = TheState();
    LCMN_StaticCriticalSectionLock lock(g_stateLock);
    return RWWString(kRootKeyName) + L"\\" + state.root + L"\\" + state.config + L"\\" + section + L":" + name;
}

RWWString CNFG_ConfigParamAccess::ErrorText(LONG code, const wchar_t* section, const wchar_t* name)
{
    RWWString text;
    COMN_FormatMessage(text, nullptr, LANG_NEUTRAL, SUBLANG_DEFAULT, static_cast<DWORD>(code));
    return text + KeyPath(section, name);
}

LONG CNFG_ConfigParamAccess::AccessValue(const wchar_t* section, const wchar_t* name, DWORD expectedType,
                                         const wchar_t* description, std::unique_ptr<BYTE[]>& data, DWORD& size)
{
    data.reset();
    size = 0;
    const State& state = TheState();
    RWWString path = state.root + L"\\" + state.config + L"\\" + section;
    bool system = IsSystemSection(section);
    HKEY key = nullptr;
    LONG result = ERROR_SUCCESS;
    if (system) {
        result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.data(), 0, KEY_QUERY_VALUE, &key);
    } else {
        WCHAR noClass[] = L"";
        for (int tries = 1;; ++tries) {
            result = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.data(), 0, noClass, REG_OPTION_NON_VOLATILE,
                                     KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, nullptr, &key, nullptr);
            if (result != ERROR_INVALID_HANDLE || tries == kCreateTries) {
                break;
            }
            Sleep(1);
        }
    }
    if (result != ERROR_SUCCESS) {
        return result;
    }

    DWORD type = REG_NONE;
    DWORD needed = 0;
    result = RegQueryValueExW(key, name, nullptr, &type, nullptr, &needed);
    if (result == ERROR_SUCCESS && needed > 0) {
        std::unique_ptr<BYTE[]> buffer(new ("CNFG_ConfigParamAccess", __LINE__) BYTE[needed]);
        DWORD got = needed;
        result = RegQueryValueExW(key, name, nullptr, &type, buffer.get(), &got);
        if (result == ERROR_SUCCESS && type != expectedType) {
            result = TYPE_E_TYPEMISMATCH;
        } else if (result == ERROR_SUCCESS) {
            data = std::move(buffer);
            size = got;
        }
    } else if (result == ERROR_FILE_NOT_FOUND) {
        if (system) {
            RegCloseKey(key);
            return ERROR_FILE_NOT_FOUND;
        }
        result = ERROR_SUCCESS;  // the caller takes its default
    }

    if (description != nullptr && *description != L'\0' &&
        WriteComment(key, name, description, expectedType) != ERROR_SUCCESS) {
        OutputDebugStringW(L"Failed to add comment, continuing.\n");
    }
    RegCloseKey(key);
    return result;
}

LONG CNFG_ConfigParamAccess::WriteComment(HKEY key, const wchar_t* name, const wchar_t* description, DWORD type)
{
    std::wstring commentName = std::wstring(name) + L"Comment";
    std::wstring text = std::wstring(description) + kValueTypeText + TypeName(type);

    // The stored comment, its NULs read as line feeds, is compared first.
    std::vector<WCHAR> stored(text.size() + 2, L'\0');
    DWORD size = static_cast<DWORD>(stored.size() * sizeof(WCHAR));
    DWORD storedType = REG_NONE;
    LONG result = RegQueryValueExW(key, commentName.c_str(), nullptr, &storedType,
                                   reinterpret_cast<BYTE*>(stored.data()), &size);
    if (result == ERROR_SUCCESS && size == stored.size() * sizeof(WCHAR)) {
        for (size_t i = 0; i < text.size(); ++i) {
            if (stored[i] == L'\0') {
                stored[i] = L'\n';
            }
        }
        if (std::wmemcmp(stored.data(), text.data(), text.size()) == 0) {
            return ERROR_SUCCESS;
        }
    }

    // One text per line; an empty line adds nothing.
    std::wstring value;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'\n') {
            value.push_back(text[i]);
        } else if (i == 0 || text[i - 1] != L'\n') {
            value.push_back(L'\0');
        }
    }
    value.push_back(L'\0');
    value.push_back(L'\0');
    return RegSetValueExW(key, commentName.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                          static_cast<DWORD>(value.size() * sizeof(WCHAR)));
}

bool CNFG_ConfigParamAccess::Read(const wchar_t* section, const wchar_t* name, DWORD type, const wchar_t* description,
                                  int line, std::unique_ptr<BYTE[]>& data, DWORD& size)
{
    LONG result = AccessValue(section, name, type, description, data, size);
    if (result != ERROR_SUCCESS) {
        throw COMN_Win32Exception(result, ErrorText(result, section, name).data(), kSource, line);
    }
    return data != nullptr;
}

namespace {

// The little-endian number of up to four stored bytes.
DWORD StoredNumber(const BYTE* data, DWORD size)
{
    DWORD number = 0;
    for (DWORD i = 0; i < size && i < sizeof(number); ++i) {
        number |= static_cast<DWORD>(data[i]) << (8 * i);
    }
    return number;
}

RWWString StoredText(const BYTE* data, DWORD size)
{
    const WCHAR* text = reinterpret_cast<const WCHAR*>(data);
    return RWWString(text, ::wcsnlen(text, size / sizeof(WCHAR)));
}

}  // namespace

void CNFG_ConfigParamAccess::GetValue(const wchar_t* section, const wchar_t* name, bool& flag, bool defaultFlag,
                                      const wchar_t* description)
{
    std::unique_ptr<BYTE[]> data;
    DWORD size = 0;
    if (!Read(section, name, REG_DWORD, description, 366, data, size)) {
        flag = defaultFlag;
        return;
    }
    flag = false;
    for (DWORD i = 0; i < size; ++i) {
        flag = flag || data[i] != 0;
    }
}

void CNFG_ConfigParamAccess::GetValue(const wchar_t* section, const wchar_t* name, DWORD& number,
                                      DWORD defaultNumber, const wchar_t* description)
{
    std::unique_ptr<BYTE[]> data;
    DWORD size = 0;
    number = Read(section, name, REG_DWORD, description, 545, data, size) ? StoredNumber(data.get(), size)
                                                                           : defaultNumber;
}

void CNFG_ConfigParamAccess::GetValue(const wchar_t* section, const wchar_t* name, RWWString& text,
                                      const RWWString& defaultText, const wchar_t* description)
{
    std::unique_ptr<BYTE[]> data;
    DWORD size = 0;
    text = Read(section, name, REG_SZ, description, 410, data, size) ? StoredText(data.get(), size) : defaultText;
}

void CNFG_ConfigParamAccess::GetExistingValue(const wchar_t* section, const wchar_t* name, RWWString& text)
{
    std::unique_ptr<BYTE[]> data;
    DWORD size = 0;
    ReadExisting(section, name, REG_SZ, 635, 628, data, size);
    text = StoredText(data.get(), size);
}

void CNFG_ConfigParamAccess::GetExistingValue(const wchar_t* section, const wchar_t* name, DWORD& number)
{
    std::unique_ptr<BYTE[]> data;
    DWORD size = 0;
    ReadExisting(section, name, REG_DWORD, 730, 723, data, size);
    number = StoredNumber(data.get(), size);
}

void CNFG_ConfigParamAccess::ReadExisting(const wchar_t* section, const wchar_t* name, DWORD type, int failureLine,
                                          int noDataLine, std::unique_ptr<BYTE[]>& data, DWORD& size)
{
    if (!Read(section, name, type, nullptr, failureLine, data, size)) {
        throw COMN_UnrecoverableException(COMN_MSG_GENERAL_ERROR,
                                          L"Successful return from CNFG getValue, but no value obtained.", kSource,
                                          noDataLine);
    }
}
