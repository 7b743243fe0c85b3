// velmo-inject: the test tool of the error-injection hook. It owns the
// shared table that programs with "Archiver" "EnableErrorInjection" = 1
// attach their devices to.
//
//     velmo-inject create N              the table with N free entries
//     velmo-inject set DEVICE [--read F,MAX] [--write F,MAX]
//                  [--disk-read F,MAX] [--disk-write F,MAX] [--delay P...]
//     velmo-inject hold DEVICE P          keep delay point P closed until this
//                                         tool ends or its input closes
//     velmo-inject wait DEVICE P [--timeout S]
//                                         return once a program waits at P
//     velmo-inject show                   entries, states and counters
//     velmo-inject remove                 the table and its objects
//
// The command line follows the tools' convention (ToolCommandLine.h):
// errors are one line on standard error and exit code 1; a wrong command
// line exits with 2.
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ARCH/ARCH_ErrorInjector.h"
#include "ToolCommandLine.h"
#include "diag/DIAG_LogMessage.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Messages.h"
#include "win32/Win32Wait.h"

namespace {

constexpr int32_t kMostEntries = 100000;
const char* const kCounterOptions[ARCH_CounterCount] = {"--read", "--write", "--disk-read", "--disk-write"};
const char* const kCounterNames[ARCH_CounterCount] = {"read", "write", "disk-read", "disk-write"};

struct Failure {
    std::string text;
};

const char kUsage[] =
    "usage: velmo-inject create N                 the table with N free entries\n"
    "       velmo-inject set DEVICE [--read F,MAX] [--write F,MAX] [--disk-read F,MAX] [--disk-write F,MAX]\n"
    "                               [--delay P...]  the device's entry, whole\n"
    "       velmo-inject hold DEVICE P             keep delay point P closed until this tool ends or its\n"
    "                                              input closes\n"
    "       velmo-inject wait DEVICE P [--timeout S]  return once a program waits at point P\n"
    "       velmo-inject show                      entries, states and counters\n"
    "       velmo-inject remove                    the table and its objects\n";

[[noreturn]] void Usage(const std::string& reason) { throw toolcli::UsageProblem{reason}; }

// A whole number from low to high; nothing for anything else.
std::optional<int64_t> Number(const std::string& text, int64_t low, int64_t high)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    int64_t value = std::stoll(text);
    if (value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

int64_t NumberOrFail(const std::string& text, int64_t low, int64_t high, const std::string& what)
{
    std::optional<int64_t> value = Number(text, low, high);
    if (!value) {
        throw Failure{what + " must be a number from " + std::to_string(low) + " to " + std::to_string(high) + ": '" +
                      text + "'"};
    }
    return *value;
}

std::string SystemText(DWORD code)
{
    const char* text = Win32SystemMessageText(code);
    return text != nullptr ? std::string(text) : "error " + std::to_string(code);
}

// The table opened and locked for the scope.
class TableLock {
public:
    TableLock()
    {
        uint32_t result = ARCH_ErrorInjector::OpenShared(0);
        if (result == ERROR_FILE_NOT_FOUND) {
            throw Failure{"there is no table (velmo-inject create N makes one)"};
        }
        if (result == ERROR_ACCESS_DENIED) {
            throw Failure{"the table is damaged, of another layout or not the user's own (velmo-inject remove)"};
        }
        if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS) {
            throw Failure{"cannot open the table: " + SystemText(result)};
        }
    }
    ~TableLock() { ARCH_ErrorInjector::ReleaseShared(); }
    TableLock(const TableLock&) = delete;
    TableLock& operator=(const TableLock&) = delete;
};

std::wstring DeviceName(const std::string& text)
{
    std::wstring name = PlatformUtf8ToWide(text);
    if (name.empty() || name.size() > 16) {
        throw Failure{"a device name has 1 to 16 characters: '" + text + "'"};
    }
    for (wchar_t c : name) {
        if (c > 0xFFFF || c == L'\0') {
            throw Failure{"a device name holds characters up to U+FFFF only: '" + text + "'"};
        }
    }
    return name;
}

ARCH_ErrorInjector* FindEntry(const std::wstring& device)
{
    for (int32_t i = 0; i < ARCH_ErrorInjector::SharedEntryCount(); ++i) {
        ARCH_ErrorInjector* entry = ARCH_ErrorInjector::SharedEntry(i);
        if (entry->NameEquals(device.c_str())) {
            return entry;
        }
    }
    return nullptr;
}

int32_t IndexOf(const ARCH_ErrorInjector* entry)
{
    for (int32_t i = 0; i < ARCH_ErrorInjector::SharedEntryCount(); ++i) {
        if (ARCH_ErrorInjector::SharedEntry(i) == entry) {
            return i;
        }
    }
    return -1;
}

// The named entry, or a free one that gets the name.
ARCH_ErrorInjector* EntryForSet(const std::wstring& device)
{
    if (ARCH_ErrorInjector* entry = FindEntry(device)) {
        return entry;
    }
    for (int32_t i = 0; i < ARCH_ErrorInjector::SharedEntryCount(); ++i) {
        ARCH_ErrorInjector* entry = ARCH_ErrorInjector::SharedEntry(i);
        if (entry->m_state == ARCH_EntryFree && entry->m_name[0] == u'\0') {
            std::fill(std::begin(entry->m_name), std::end(entry->m_name), u'\0');
            for (size_t c = 0; c < device.size(); ++c) {
                entry->m_name[c] = static_cast<char16_t>(device[c]);
            }
            return entry;
        }
    }
    throw Failure{"no free entry is left for " + PlatformWideToUtf8(device)};
}

int Create(const std::vector<std::string>& args)
{
    if (args.size() != 1) Usage("create takes the number of entries");
    auto count = static_cast<int32_t>(NumberOrFail(args[0], 1, kMostEntries, "the number of entries"));
    uint32_t result = ARCH_ErrorInjector::OpenShared(count);
    if (result == ERROR_SUCCESS) {
        ARCH_ErrorInjectHeader* header = ARCH_ErrorInjector::SharedHeader();
        std::copy(std::begin(ARCH_ErrorInjectTag), std::end(ARCH_ErrorInjectTag), header->m_tag);
        header->m_count = count;
        ARCH_ErrorInjector::ReleaseShared();
        std::cout << "table of " << count << " entries\n";
        return 0;
    }
    if (result == ERROR_ALREADY_EXISTS) {
        ARCH_ErrorInjector::ReleaseShared();
        throw Failure{"a table exists already (velmo-inject remove first)"};
    }
    if (result == ERROR_ACCESS_DENIED) {
        throw Failure{"a table exists already, damaged or not the user's own (velmo-inject remove first)"};
    }
    throw Failure{"cannot create the table: " + SystemText(result)};
}

struct CounterSetting {
    bool given = false;
    int32_t frequency = 0;
    int32_t maximum = 0;
};

CounterSetting ParseCounter(const std::string& option, const std::string& value)
{
    size_t comma = value.find(',');
    if (comma == std::string::npos) {
        throw Failure{option + " takes FREQUENCY,MAXIMUM: '" + value + "'"};
    }
    CounterSetting setting;
    setting.given = true;
    setting.frequency = static_cast<int32_t>(NumberOrFail(value.substr(0, comma), 0, 20000, option + " frequency"));
    setting.maximum = static_cast<int32_t>(NumberOrFail(value.substr(comma + 1), 0, INT32_MAX, option + " maximum"));
    return setting;
}

int Set(const std::vector<std::string>& args)
{
    if (args.empty()) Usage("set takes a device");
    std::wstring device = DeviceName(args[0]);
    CounterSetting counters[ARCH_CounterCount];
    bool delays[ARCH_DelayCount] = {};
    for (size_t i = 1; i < args.size(); ++i) {
        bool known = false;
        for (int c = 0; c < ARCH_CounterCount; ++c) {
            if (args[i] == kCounterOptions[c]) {
                if (i + 1 >= args.size()) Usage(args[i] + " takes FREQUENCY,MAXIMUM");
                counters[c] = ParseCounter(args[i], args[i + 1]);
                ++i;
                known = true;
            }
        }
        if (known) continue;
        if (args[i] != "--delay") Usage("unknown option " + args[i]);
        for (; i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0; ++i) {
            delays[NumberOrFail(args[i + 1], 0, ARCH_DelayCount - 1, "a delay point")] = true;
        }
    }
    TableLock lock;
    ARCH_ErrorInjector* entry = EntryForSet(device);
    int32_t index = IndexOf(entry);
    for (int p = 0; p < ARCH_DelayCount; ++p) {
        ARCH_DelayPoint& point = entry->m_delay[p];
        point.Clear();
        point.m_enabled = delays[p] ? 1 : 0;
        // The suffix names the point's objects: unique per entry and point.
        std::string suffix = std::to_string(index) + "_" + std::to_string(p);
        for (size_t c = 0; c < suffix.size() && c < 7; ++c) {
            point.m_suffix[c] = static_cast<char16_t>(suffix[c]);
        }
    }
    for (int c = 0; c < ARCH_CounterCount; ++c) {
        entry->m_counter[c].Set(counters[c].given, counters[c].frequency, counters[c].maximum);
    }
    return 0;
}

// The entry and point of a command, with the point's names; the table's
// lock is given back before the command waits.
struct PointNames {
    std::wstring waitMutex;
    std::wstring waitEvent;
    std::wstring clearEvent;
};

PointNames NamesOfPoint(const std::vector<std::string>& args)
{
    std::wstring device = DeviceName(args[0]);
    auto p = static_cast<int>(NumberOrFail(args[1], 0, ARCH_DelayCount - 1, "a delay point"));
    TableLock lock;
    ARCH_ErrorInjector* entry = FindEntry(device);
    if (entry == nullptr) {
        throw Failure{"no entry is named " + args[0]};
    }
    const ARCH_DelayPoint& point = entry->m_delay[p];
    if (!point.IsEnabled()) {
        throw Failure{"delay point " + args[1] + " of " + args[0] + " is not enabled (velmo-inject set " + args[0] +
                      " --delay " + args[1] + ")"};
    }
    return {point.ObjectName(ARCH_WaitMutexPrefix), point.ObjectName(ARCH_WaitEventPrefix),
            point.ObjectName(ARCH_ClearEventPrefix)};
}

HANDLE MakeEvent(const std::wstring& name)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    if (event == nullptr) {
        throw Failure{"cannot make " + PlatformWideToUtf8(name) + ": " + SystemText(GetLastError())};
    }
    return event;
}

int Hold(const std::vector<std::string>& args)
{
    if (args.size() != 2) Usage("hold takes a device and a delay point");
    PointNames names = NamesOfPoint(args);
    MakeEvent(names.clearEvent);
    // Only programs that come to the point from now on are announced.
    ResetEvent(MakeEvent(names.waitEvent));
    HANDLE mutex = CreateMutexW(nullptr, TRUE, names.waitMutex.c_str());
    if (mutex == nullptr) {
        throw Failure{"cannot make " + PlatformWideToUtf8(names.waitMutex) + ": " + SystemText(GetLastError())};
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        DWORD result = WaitForSingleObject(mutex, INFINITE);
        if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
            throw Failure{"cannot take " + PlatformWideToUtf8(names.waitMutex) + ": " + SystemText(GetLastError())};
        }
    }
    std::cout << "holding " << args[0] << " point " << args[1] << std::endl;
    char buffer[256];
    while (std::fread(buffer, 1, sizeof(buffer), stdin) > 0) {
    }
    ReleaseMutex(mutex);
    return 0;
}

int Wait(const std::vector<std::string>& args)
{
    if (args.size() != 2 && args.size() != 4) Usage("wait takes a device, a delay point and --timeout S");
    DWORD milliseconds = INFINITE;
    if (args.size() == 4) {
        if (args[2] != "--timeout") Usage("unknown option " + args[2]);
        milliseconds = static_cast<DWORD>(NumberOrFail(args[3], 0, 86400, "the timeout") * 1000);
    }
    PointNames names = NamesOfPoint(args);
    DWORD result = WaitForSingleObject(MakeEvent(names.waitEvent), milliseconds);
    if (result == WAIT_TIMEOUT) {
        throw Failure{"no program came to point " + args[1] + " of " + args[0] + " within " + args[3] + " s"};
    }
    if (result != WAIT_OBJECT_0) {
        throw Failure{"cannot wait for " + PlatformWideToUtf8(names.waitEvent) + ": " + SystemText(GetLastError())};
    }
    std::cout << "a program waits at " << args[0] << " point " << args[1] << std::endl;
    return 0;
}

std::string NameOf(const ARCH_ErrorInjector& entry)
{
    std::wstring name;
    for (size_t i = 0; i < 16 && entry.m_name[i] != u'\0'; ++i) {
        name += static_cast<wchar_t>(entry.m_name[i]);
    }
    return PlatformWideToUtf8(name);
}

int Show(const std::vector<std::string>& args)
{
    if (!args.empty()) Usage("show takes no arguments");
    TableLock lock;
    int32_t count = ARCH_ErrorInjector::SharedEntryCount();
    std::cout << "table of " << count << " entries\n";
    for (int32_t i = 0; i < count; ++i) {
        const ARCH_ErrorInjector& entry = *ARCH_ErrorInjector::SharedEntry(i);
        std::cout << i << " \"" << NameOf(entry) << "\" state " << entry.m_state << "\n  delay points:";
        bool any = false;
        for (int p = 0; p < ARCH_DelayCount; ++p) {
            if (entry.m_delay[p].IsEnabled()) {
                std::cout << " " << p << " (" << PlatformWideToUtf8(entry.m_delay[p].ObjectName(L"")) << ")";
                any = true;
            }
        }
        std::cout << (any ? "\n" : " none\n");
        for (int c = 0; c < ARCH_CounterCount; ++c) {
            const ARCH_ErrorCounter& counter = entry.m_counter[c];
            std::cout << "  " << kCounterNames[c] << ": ";
            if (!counter.IsEnabled()) {
                std::cout << "off\n";
                continue;
            }
            std::cout << "frequency " << int64_t{counter.m_frequencyLess1} + 1 << ", maximum " << counter.m_maximum
                      << ", injected " << counter.m_injected << ", countdown " << counter.m_countdown << "\n";
        }
    }
    return 0;
}

int Remove(const std::vector<std::string>& args)
{
    if (!args.empty()) Usage("remove takes no arguments");
    uint32_t result = ARCH_ErrorInjector::OpenShared(0);
    bool locked = result == ERROR_SUCCESS || result == ERROR_ALREADY_EXISTS;
    if (locked) {
        for (int32_t i = 0; i < ARCH_ErrorInjector::SharedEntryCount(); ++i) {
            for (const ARCH_DelayPoint& point : ARCH_ErrorInjector::SharedEntry(i)->m_delay) {
                for (const wchar_t* prefix : {ARCH_WaitMutexPrefix, ARCH_WaitEventPrefix, ARCH_ClearEventPrefix}) {
                    PlatformRemoveGlobalObject(point.ObjectName(prefix).c_str());
                }
            }
        }
    }
    bool removedTable = PlatformRemoveGlobalObject(ARCH_ErrorInjectMemoryName) != FALSE;
    bool removedMutex = PlatformRemoveGlobalObject(ARCH_ErrorInjectMutexName) != FALSE;
    if (locked) {
        ARCH_ErrorInjector::ReleaseShared();
    }
    if (!removedTable && !removedMutex) {
        throw Failure{"there is no table"};
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    DIAG_SetStandardErrorEcho(false);
    if (argc < 2) {
        return toolcli::UsageError("velmo-inject", "no command", kUsage);
    }
    std::string command = argv[1];
    if (toolcli::IsHelp(command)) {
        return toolcli::PrintUsage(kUsage);
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    try {
        if (command == "create") return Create(args);
        if (command == "set") return Set(args);
        if (command == "hold") return Hold(args);
        if (command == "wait") return Wait(args);
        if (command == "show") return Show(args);
        if (command == "remove") return Remove(args);
        Usage("unknown command " + command);
    } catch (const toolcli::UsageProblem& problem) {
        return toolcli::UsageError("velmo-inject", problem.reason, kUsage);
    } catch (const Failure& failure) {
        std::cerr << "velmo-inject: " << failure.text << "\n";
        return 1;
    }
}
