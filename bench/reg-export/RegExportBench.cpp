// Registry export: velmo-reg export of one key with many values (or of many
// subkeys, or of a key 512 levels deep) beside sqlite3 reading the same rows
// straight from the store's file, in one run. Goal: 20,000 values in under
// 2 s (the export's cost grows with the number of entries, not its square).
//     bench-reg-export [values|keys|deep] [count (default 20000)]
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "registry/Registry.h"

namespace {

constexpr int kRuns = 3;

struct Result {
    double seconds = 1e9;
    long peakKiB = 0;
};

// The best of a few runs, so that one disturbed run does not count.
Result Measure(const std::function<long()>& run)
{
    Result best;
    for (int i = 0; i < kRuns; ++i) {
        auto start = std::chrono::steady_clock::now();
        long peak = run();
        std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        best.seconds = std::min(best.seconds, seconds.count());
        best.peakKiB = std::max(best.peakKiB, peak);
    }
    return best;
}

// Runs velmo-reg with its output thrown away; answers its peak memory.
long RunTool(const std::vector<std::string>& arguments)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(VELMO_REG)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(VELMO_REG, argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "velmo-reg failed\n");
        std::exit(1);
    }
    return usage.ru_maxrss;
}

// Reads every row of the store the way the export needs them (its memory
// is not measured: it runs in this process).
long ReadRows(const std::string& store)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT k.name, v.name, v.type, v.data FROM keys k LEFT JOIN key_values v ON v.key = k.id"
                       " ORDER BY k.parent, k.fold, v.rowid",
                       -1, &query, nullptr);
    while (sqlite3_step(query) == SQLITE_ROW) {
        sqlite3_column_blob(query, 3);
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return 0;
}

PlatformRegistryChange SetValue(const std::wstring& subKey, const std::wstring& name, const std::wstring& text)
{
    PlatformRegistryChange change;
    change.kind = PlatformRegistryChange::kSetValue;
    change.root = HKEY_LOCAL_MACHINE;
    change.subKey = subKey;
    change.valueName = name;
    change.type = REG_SZ;
    std::wstring data = text + L'\0';
    PlatformRegistryStoredData(REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                               static_cast<DWORD>(data.size() * sizeof(wchar_t)), change.stored);
    return change;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string kind = argc > 1 ? argv[1] : "values";
    long count = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 20000;
    if ((kind != "values" && kind != "keys" && kind != "deep") || count <= 0) {
        std::fprintf(stderr, "usage: bench-reg-export [values|keys|deep] [count]\n");
        return 2;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "velmo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string store = pattern + "/registry.db";
    ::setenv("VELMO_REGISTRY", store.c_str(), 1);

    std::vector<PlatformRegistryChange> changes;
    std::string what;
    if (kind == "values") {
        for (long i = 0; i < count; ++i) {
            changes.push_back(SetValue(L"Software\\Bench", L"Value" + std::to_wstring(i),
                                       L"the text of value " + std::to_wstring(i)));
        }
        what = std::to_string(count) + " values of one key";
    } else if (kind == "keys") {
        for (long i = 0; i < count; ++i) {
            changes.push_back(SetValue(L"Software\\Bench\\K" + std::to_wstring(i), L"V", L"text"));
        }
        what = std::to_string(count) + " subkeys with a value each";
    } else {
        std::wstring path = L"Software\\Bench";
        for (size_t level = 3; level <= kPlatformRegMaxKeyDepth; ++level) {
            path += L"\\d";
        }
        changes.push_back(SetValue(path, L"V", L"text"));
        what = "a key 512 levels deep";
    }
    size_t failedAt = 0;
    if (PlatformRegApplyChanges(changes, &failedAt) != ERROR_SUCCESS) {
        std::fprintf(stderr, "cannot fill the store (change %zu)\n", failedAt);
        return 1;
    }

    Result ours = Measure([] { return RunTool({"export", "HKLM\\Software\\Bench"}); });
    Result plain = Measure([&] { return ReadRows(store); });
    std::printf("export of %s:\n", what.c_str());
    std::printf("  velmo-reg export                %8.3f s  %6ld MiB peak\n", ours.seconds, ours.peakKiB / 1024);
    std::printf("  sqlite3 reading the same rows   %8.3f s\n", plain.seconds);
    std::filesystem::remove_all(pattern);
    return 0;
}
