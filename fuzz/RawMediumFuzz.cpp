// Raw archives on a disk medium as the catalogue names them: stored
// location texts (an archive's folder, its files' paths) read back into
// locations, then a verify and a retrieve of a small raw medium through
// them. Whatever the texts say, nothing is read from outside the named
// archive's folder and nothing is written outside the job's folder.
//
// Input: lines; the first is the archive's stored location, each further
// one (at most eight) the stored location of one file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AELM/AELM_SaveSet.h"
#include "COMN/COMN_Guid.h"
#include "EDSK/EDSK_RawDiskIO.h"
#include "FuzzLog.h"
#include "locations/AMDM_MediumLocation.h"
#include "locations/EDSK_DiskLocation.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"

namespace {

constexpr size_t kMostFiles = 8;
const char kSecret[] = "not in any archive";

std::string s_folder;

void Put(const std::string& relative, const std::string& content)
{
    fuzzinput::PutFile(s_folder + "/" + relative, content.data(), content.size());
}

std::string Read(const std::filesystem::path& path)
{
    std::string content;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return content;
    }
    char buffer[4096];
    for (size_t got = 0; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        content.append(buffer, got);
    }
    std::fclose(file);
    return content;
}

// Every path below the scratch folder but the job's folder, with its size
// and content.
std::map<std::string, std::string> Outside()
{
    std::map<std::string, std::string> tree;
    for (const auto& item : std::filesystem::recursive_directory_iterator(s_folder)) {
        const std::string path = item.path().string();
        if (path.rfind(s_folder + "/jobs/J1/", 0) == 0) {
            continue;
        }
        tree[path] = item.is_regular_file() ? Read(item.path()) : std::string("<folder>");
    }
    return tree;
}

std::vector<std::wstring> Lines(const uint8_t* data, size_t size)
{
    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t i = 0; i <= size && lines.size() <= kMostFiles; ++i) {
        if (i == size || data[i] == '\n') {
            lines.push_back(PlatformUtf8ToWide(std::string(reinterpret_cast<const char*>(data) + start, i - start)));
            start = i + 1;
        }
    }
    return lines;
}

std::unique_ptr<AELM_SaveSet> SaveSet(const std::vector<std::wstring>& lines, bool verify)
{
    auto set = std::make_unique<AELM_SaveSet>(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(COMN_Guid::kCreate),
                                              COMN_Guid(COMN_Guid::kCreate), L"J");
    set->SetMediumKind(1, ARCH_DiskMedium);
    set->SetLocation(AMDM_MediumLocation::Create(lines[0]));
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::wstring path = L"\\\\FILER\\jobs\\J1\\f" + std::to_wstring(i);
        AELM_ArchiveFileInstance file(path, true, i, COMN_Guid(COMN_Guid::kCreate), 0, path);
        file.SetLocation(AMDM_MediumLocation::Create(lines[i]));
        if (verify) {
            file.setDone();
        }
        set->AddFile(file);
    }
    return set;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzinput::NoLog();
    s_folder = fuzzinput::ScratchFolder("raw");
    Put("arch1/J/1/a.txt", "alpha");
    Put("arch1/J/1/sub/b.txt", "beta");
    Put("arch1/K/2/c.txt", "gamma");
    Put("arch1/top.txt", kSecret);
    Put("secret.txt", kSecret);
    std::filesystem::create_directories(s_folder + "/jobs/J1");
    PlatformShareTableData table;
    table.remoteShares[L"FILER"] = {{L"arch1", s_folder + "/arch1", L""}, {L"jobs", s_folder + "/jobs", L""}};
    table.details[L"FILER"].forkKinds = {{L"ARCH1", 1}, {L"JOBS", 1}};
    PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<std::wstring> lines = Lines(data, size);
    for (const auto& item : std::filesystem::directory_iterator(s_folder + "/jobs/J1")) {
        std::filesystem::remove_all(item.path());
    }
    const std::map<std::string, std::string> before = Outside();
    EDSK_RawDiskIO raw(L"\\\\FILER\\arch1\\");
    // Most inputs name files that are not there: the results do not matter,
    // only what the calls touch.
    static_cast<void>(raw.VerifyArchive(*SaveSet(lines, true), true, true));
    static_cast<void>(raw.RetrieveArchive(*SaveSet(lines, false), true, true));
    if (Outside() != before) {
        std::fprintf(stderr, "a file outside the job's folder changed\n");
        std::abort();
    }
    for (const auto& item : std::filesystem::recursive_directory_iterator(s_folder + "/jobs/J1")) {
        if (item.is_regular_file() && Read(item.path()) == kSecret) {
            std::fprintf(stderr, "%s came from outside the archive\n", item.path().c_str());
            std::abort();
        }
    }
    return 0;
}
