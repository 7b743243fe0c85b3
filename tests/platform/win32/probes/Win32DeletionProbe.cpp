// Deletes one file the way the purge does, only while it is the file it
// examined and with its companion as examined (when there is one: its "._"
// companion, or, where the folder holds a ".rsrc" folder, its resource file
// there, as on a Helios volume), and
// ends itself with SIGKILL at a step of that deletion, so that tests meet
// what a deletion killed there leaves behind:
//     win32_deletion_probe FOLDER NAME [hold:]STEP/N [STEP/N=PATH]
// FOLDER is the file's folder, NAME its name there. STEP/N: the N-th call of
// the delete hook at that step (0 before the move aside, 1 once the file is
// moved aside, 2 before what was moved aside is removed, 3 before a name is
// moved back); with "hold:" the probe writes "held" on its output there
// and waits until its input ends, then goes on. STEP/N=PATH saves a new
// version of PATH at that call (written beside it, renamed over it) before
// anything else. Exits 0 once the file is deleted, 1 when the deletion
// failed, 3 when it ended without coming to the step it was to end at.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/Windows.h"

namespace {

struct Call {
    int step = -1;
    int count = 0;  // the call of that step meant
    int seen = 0;   // calls of that step so far
};

Call g_end;
bool g_hold = false;
Call g_save;
std::string g_savePath;

bool ReadCall(const char* text, Call& call)
{
    char* end = nullptr;
    call.step = static_cast<int>(std::strtol(text, &end, 10));
    if (*end != '/') return false;
    call.count = static_cast<int>(std::strtol(end + 1, &end, 10));
    return call.count > 0 && (*end == '\0' || *end == '=');
}

bool Reached(Call& call, PlatformDeleteStep step)
{
    return static_cast<int>(step) == call.step && ++call.seen == call.count;
}

void SaveNewVersion(const std::string& path)
{
    const std::string saving = path + ".saving";
    if (FILE* file = std::fopen(saving.c_str(), "w")) {
        std::fputs("saved by the probe", file);
        std::fclose(file);
    }
    std::rename(saving.c_str(), path.c_str());
}

void AtStep(PlatformDeleteStep step, LPCWSTR, void*)
{
    if (!g_savePath.empty() && Reached(g_save, step)) {
        SaveNewVersion(g_savePath);
    }
    if (!Reached(g_end, step)) return;
    if (!g_hold) {
        ::kill(::getpid(), SIGKILL);
    }
    std::printf("held\n");
    std::fflush(stdout);
    char buffer[64];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
}

// The file as a check before its deletion examines it.
bool Examine(const std::wstring& path, PlatformExaminedFile& examined)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    FILE_BASIC_INFO basic{};
    const bool read = GetFileInformationByHandle(file, &examined.information) &&
                      GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic);
    CloseHandle(file);
    examined.changeTime = basic.ChangeTime.QuadPart;
    return read;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: win32_deletion_probe FOLDER NAME [hold:]STEP/N [STEP/N=PATH]\n");
        return 2;
    }
    const char* end = argv[3];
    g_hold = std::strncmp(end, "hold:", 5) == 0;
    if (!ReadCall(g_hold ? end + 5 : end, g_end) || (argc == 5 && !ReadCall(argv[4], g_save))) {
        std::fprintf(stderr, "win32_deletion_probe: a step is STEP/N\n");
        return 2;
    }
    if (argc == 5) g_savePath = std::strchr(argv[4], '=') + 1;
    const std::wstring folder = PlatformUtf8ToWide(argv[1]);
    const std::wstring name = PlatformUtf8ToWide(argv[2]);
    const bool helios = GetFileAttributesW((folder + L"/.rsrc").c_str()) != INVALID_FILE_ATTRIBUTES;
    const std::wstring companion = helios ? name : L"._" + name;
    const std::wstring companionPath = folder + (helios ? L"/.rsrc/" : L"/") + companion;
    PlatformExaminedFile examined{};
    PlatformExaminedFile companionExamined{};
    if (!Examine(folder + L"/" + name, examined)) {
        std::fprintf(stderr, "cannot examine the file: %u\n", GetLastError());
        return 1;
    }
    const bool withCompanion = Examine(companionPath, companionExamined);
    HANDLE held = PlatformOpenFolderBeneath(folder.c_str(), L"");
    HANDLE resources = helios ? PlatformOpenFolderBeneathAt(held, L".rsrc", FALSE, nullptr) : nullptr;
    if (held == INVALID_HANDLE_VALUE || resources == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot open the folder: %u\n", GetLastError());
        return 1;
    }
    PlatformSetDeleteHook(AtStep, nullptr);
    const BOOL deleted = PlatformDeleteFileAtIfSame(held, name.c_str(), examined, resources, companion.c_str(),
                                                    withCompanion ? &companionExamined : nullptr, nullptr);
    const DWORD error = GetLastError();
    if (resources != nullptr) CloseHandle(resources);
    CloseHandle(held);
    if (!g_hold) return 3;
    if (!deleted) std::fprintf(stderr, "the deletion failed: %u\n", error);
    return deleted ? 0 : 1;
}
