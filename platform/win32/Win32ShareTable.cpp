// The share table the file calls map paths through: which one is
// installed, its snapshots, the memory table, and whether a server name is
// this computer.
#include "win32/Win32PathMap.h"

#include <mutex>

#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"
#include "win32/Win32Process.h"

namespace {

struct TableSlot {
    std::mutex mutex;
    std::shared_ptr<PlatformShareTable> table;
    bool installed = false;
};

// Never destroyed: files may be opened from static destructors.
TableSlot& Slot()
{
    static TableSlot* slot = new TableSlot();
    return *slot;
}

std::shared_ptr<PlatformShareTable> InstalledTable()
{
    TableSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    return slot.table;
}

}  // namespace

PlatformShareTable::~PlatformShareTable() = default;

std::shared_ptr<const PlatformShareTableData> PlatformShareTable::Snapshot(DWORD& status)
{
    auto data = std::make_shared<PlatformShareTableData>();
    status = Read(*data);
    return status == ERROR_SUCCESS ? data : nullptr;
}

PlatformMemoryShareTable::PlatformMemoryShareTable(PlatformShareTableData data)
    : m_data(std::make_shared<const PlatformShareTableData>(std::move(data)))
{
}

DWORD PlatformMemoryShareTable::Read(PlatformShareTableData& data)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    data = *m_data;
    return ERROR_SUCCESS;
}

std::shared_ptr<const PlatformShareTableData> PlatformMemoryShareTable::Snapshot(DWORD& status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    status = ERROR_SUCCESS;
    return m_data;
}

void PlatformMemoryShareTable::Set(PlatformShareTableData data)
{
    auto next = std::make_shared<const PlatformShareTableData>(std::move(data));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_data = std::move(next);
}

std::shared_ptr<PlatformShareTable> PlatformSetShareTable(std::shared_ptr<PlatformShareTable> table)
{
    TableSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.installed = true;
    std::swap(slot.table, table);
    return table;
}

void PlatformSetDefaultShareTable(std::shared_ptr<PlatformShareTable> table)
{
    TableSlot& slot = Slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.installed) {
        slot.installed = true;
        slot.table = std::move(table);
    }
}

DWORD PlatformReadShareTable(PlatformShareTableData& data)
{
    std::shared_ptr<PlatformShareTable> table = InstalledTable();
    data = PlatformShareTableData();
    return table ? table->Read(data) : ERROR_SUCCESS;
}

std::shared_ptr<const PlatformShareTableData> PlatformShareTableSnapshot(DWORD& status)
{
    static const auto empty = std::make_shared<const PlatformShareTableData>();
    std::shared_ptr<PlatformShareTable> table = InstalledTable();
    status = ERROR_SUCCESS;
    return table ? table->Snapshot(status) : empty;
}

namespace {

// The names this computer answers to, made again when the host name changes.
struct OwnNames {
    std::mutex mutex;
    std::string host;
    std::wstring full;
    std::wstring computer;
    std::wstring netbios;
};

}  // namespace

bool PlatformIsThisComputer(const std::wstring& server)
{
    if (server.empty()) {
        return false;
    }
    // Never destroyed: files may be opened from static destructors.
    static const std::wstring* const localHost = new std::wstring(L"LOCALHOST");
    if (PlatformNamesEqual(server, *localHost) || server == L"127.0.0.1") {
        return true;
    }
    static OwnNames* names = new OwnNames();
    std::string host = PlatformHostName();
    if (host.empty()) {
        return false;
    }
    std::lock_guard<std::mutex> lock(names->mutex);
    if (host != names->host) {
        // The computer name is the host name up to its first dot, cut to
        // the NetBIOS length.
        names->host = host;
        names->full = PlatformUtf8ToWide(host);
        names->computer = names->full.substr(0, names->full.find(L'.'));
        names->netbios = names->computer.substr(0, MAX_COMPUTERNAME_LENGTH);
    }
    return PlatformNamesEqual(server, names->full) || PlatformNamesEqual(server, names->computer) ||
           PlatformNamesEqual(server, names->netbios);
}
