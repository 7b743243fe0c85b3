/*
 * Loads the share table from the registry and keeps the last one read for as long as the
 * registry's change mark stays the same. Snapshot compares marks, and on a difference ReadTable
 * and ReadAll build a new table from the root values, the three local sections and the Servers
 * key. The finished table is shared as const, so a holder of an older one can go on reading it
 * after a newer one takes its place. A static object installs this source as the default during
 * start-up.
 */
#include "shares/ShareRegistry.h"

#include <cwctype>
#include <memory>
#include <string>
#include <vector>

#include "private/iShareKeys.h"
#include "registry/Registry.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

namespace {

// The REG_SZ and REG_EXPAND_SZ values of a key, by name; other types are
// not share table entries and are passed over.
LSTATUS ReadTexts(HKEY key, std::vector<std::pair<std::wstring, std::wstring>>& texts)
{
    return iShareVisitValues(key,
                             [&](const std::wstring& name, DWORD type, const std::vector<WCHAR>& data, DWORD size) {
                                 if (iShareIsText(type)) {
                                     texts.emplace_back(name, iShareTextOf(data, size));
                                 }
                             });
}

// Server and device names are stored in this form, so look-ups must use it too.
std::wstring Upper(const std::wstring& text) { return PlatformUpperCase(text); }

// Reads the whole table below the key.
DWORD ReadAll(HKEY rootKey, PlatformShareTableData& data)
{
    LSTATUS status = ERROR_SUCCESS;
    std::vector<std::pair<std::wstring, std::wstring>> texts;
    if ((status = ReadTexts(rootKey, texts)) != ERROR_SUCCESS) {
        return static_cast<DWORD>(status);
    }
    for (const auto& [name, value] : texts) {
        // The one root value used here, matched without regard to case; the others are ignored.
        if (Upper(name) == L"WORKGROUP") {
            data.domain = value;
        }
    }
    // This computer's details go under the empty name, beside the remote servers' upper-case
    // names.
    if ((status = PlatformReadServerDetails(rootKey, true, data.details[L""])) != ERROR_SUCCESS) {
        return static_cast<DWORD>(status);
    }
    struct Section {
        const wchar_t* name;
        int kind;
    };
    const Section sections[] = {{L"Shares", 0}, {L"Drives", 1}, {L"Devices", 2}};
    for (const Section& section : sections) {
        iShareKey key;
        status = iShareOpenKey(rootKey, section.name, key);
        // Each section is optional; an error other than a missing key ends the whole read.
        if (status == ERROR_FILE_NOT_FOUND) {
            continue;
        }
        texts.clear();
        if (status != ERROR_SUCCESS || (status = ReadTexts(key.get(), texts)) != ERROR_SUCCESS) {
            return static_cast<DWORD>(status);
        }
        for (const auto& [name, value] : texts) {
            std::string directory = PlatformWideToUtf8(value);
            if (section.kind == 0) {
                data.localShares.push_back({name, directory, L""});
            } else if (section.kind == 1) {
                // "D" and "D:" both name drive D.
                bool letter = (name.size() == 1 || (name.size() == 2 && name[1] == L':')) &&
                              std::iswalpha(static_cast<wint_t>(name[0]));
                // Names that are not a drive letter are dropped without an error. "d:" and "D"
                // both fill the entry for D, and the one visited later wins.
                if (letter) {
                    data.drives[static_cast<wchar_t>(std::towupper(static_cast<wint_t>(name[0])))] = directory;
                }
            } else {
                data.devices[Upper(name)] = directory;
            }
        }
    }
    iShareKey servers;
    status = iShareOpenKey(rootKey, L"Servers", servers);
    if (status == ERROR_FILE_NOT_FOUND) {
        return ERROR_SUCCESS;
    }
    if (status != ERROR_SUCCESS) {
        return static_cast<DWORD>(status);
    }
    // Enumeration runs by index until the registry reports no more items, the only way out of the
    // loop that is not an error.
    for (DWORD index = 0;; ++index) {
        WCHAR name[256];
        // Set anew in each round, because RegEnumKeyExW takes the buffer size in it and gives back
        // the name's length without the zero. The buffer holds the longest key name, 255
        // characters, and its terminator.
        DWORD length = 256;
        status = RegEnumKeyExW(servers.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (status != ERROR_SUCCESS) {
            return static_cast<DWORD>(status);
        }
        iShareKey server;
        // The list is shared by all rounds; without this, one server's shares would be repeated
        // under the next.
        texts.clear();
        if ((status = iShareOpenKey(servers.get(), name, server)) != ERROR_SUCCESS ||
            (status = ReadTexts(server.get(), texts)) != ERROR_SUCCESS) {
            return static_cast<DWORD>(status);
        }
        std::wstring upper = Upper(std::wstring(name, length));
        // Creates the entry even when no shares follow, so a server with an empty key is still in
        // the table.
        std::vector<PlatformShare>& shares = data.remoteShares[upper];
        for (const auto& [share, value] : texts) {
            shares.push_back({share, PlatformWideToUtf8(value), L""});
        }
        if ((status = PlatformReadServerDetails(server.get(), false, data.details[upper])) != ERROR_SUCCESS) {
            return static_cast<DWORD>(status);
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace

const wchar_t* const PlatformShareTableKey = L"Software\\Vesk\\Velmo\\Platform";

namespace {

// The whole table, or none when its key is missing.
DWORD ReadTable(PlatformShareTableData& data)
{
    iShareKey root;
    LSTATUS status = iShareOpenKey(HKEY_LOCAL_MACHINE, PlatformShareTableKey, root);
    // No root key means an empty table and not an error, and Snapshot keeps that result like any
    // other.
    if (status == ERROR_FILE_NOT_FOUND) {
        return ERROR_SUCCESS;
    }
    if (status != ERROR_SUCCESS) {
        return static_cast<DWORD>(status);
    }
    return ReadAll(root.get(), data);
}

}  // namespace

DWORD PlatformRegistryShareTable::Read(PlatformShareTableData& data)
{
    DWORD status = ERROR_SUCCESS;
    std::shared_ptr<const PlatformShareTableData> table = Snapshot(status);
    // On failure the caller's data is left as it was and only the status tells.
    if (table) {
        data = *table;
    }
    return status;
}

std::shared_ptr<const PlatformShareTableData> PlatformRegistryShareTable::Snapshot(DWORD& status)
{
    // The mark is taken before the table is read: a change in between makes
    // the next look-up read again, never keeps an old table.
    thread_local std::string mark;
    // When the mark cannot be read, the table is read afresh on each call and not kept, since
    // nothing could tell later whether it is out of date.
    bool marked = PlatformRegQueryStoreChangeMark(mark) == ERROR_SUCCESS;
    if (marked) {
        // The lock covers only the comparison and the sharing of the pointer, not the registry
        // read. Two threads may therefore read at once, and the later one to finish sets the kept
        // table.
        std::lock_guard<std::mutex> guard(m_mutex);
        if (m_table && mark == m_mark) {
            status = ERROR_SUCCESS;
            return m_table;
        }
    }
    auto read = std::make_shared<PlatformShareTableData>();
    status = ReadTable(*read);
    // A failed read leaves the kept table and its mark alone, so the next call tries again.
    if (status != ERROR_SUCCESS) {
        return nullptr;
    }
    if (marked) {
        std::lock_guard<std::mutex> guard(m_mutex);
        // Mark and table change under one lock, because a mark paired with another table would
        // make an outdated one look current.
        m_mark = mark;
        m_table = read;
    }
    return read;
}

namespace {

// Installs the table while statics are initialised. The link option of the
// library (CMakeLists.txt) names the anchor below, so that every program
// that links the library keeps this object and with it the installation.
struct DefaultInstaller {
    DefaultInstaller() { PlatformSetDefaultShareTable(std::make_shared<PlatformRegistryShareTable>()); }
};
// Its constructor does the work. The order of static initialisation between source files is not
// fixed, so another file's static constructor may run before the table is installed.
const DefaultInstaller s_installer;

}  // namespace

// The extern "C" gives the name external linkage, which a plain const at this level lacks, and
// keeps it unmangled so that the link option can name it.
extern "C" const char PlatformShareRegistryAnchor = 0;
