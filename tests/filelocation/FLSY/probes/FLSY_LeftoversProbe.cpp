// Leaves in a folder what tasks of this system that did not finish leave
// there, each made by the code that makes it, the probe ending itself with
// SIGKILL at that moment (where no step of the code can be met, a failure
// leaves the same):
//   restore FOLDER NAME    two restores of NAME (on an AppleDouble share)
//                          killed once they wrote their files and forks, the
//                          second under the name of its own that the first's
//                          live one makes it take
//   commit FOLDER NAME     a restore of NAME, which it finds or writes with
//                          an AppleDouble file, whose commit could put the
//                          forks neither in place nor back: NAME's former
//                          AppleDouble file stays beside the restored one's
//                          name with ".replaced" added
//   companion FOLDER NAME  a restore of NAME killed as it removed the
//                          AppleDouble file it could not put in place
//   copy FIFO TARGET       a copy to TARGET killed as it waits for the data
//                          of FIFO, which the probe makes
// Exits 3 when it did not come to the moment it was to end at.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "FLSY/FLSY_BkWriteAppleDouble.h"
#include "FLSY/FLSY_RestoreTarget.h"
#include "FLSY_TestStreams.h"
#include "win32/Win32File.h"

using namespace flsytest;

namespace {

constexpr FLSY_BackupFactory::Kind kKind = FLSY_BackupFactory::KindAppleDouble;
const std::string kStream = Data("restored data") + Named(L"AFP_Resource", "restored fork");

[[noreturn]] void End()
{
    std::fflush(stdout);
    ::kill(::getpid(), SIGKILL);
    std::_Exit(3);
}

std::string Path(const char* folder, const char* name) { return std::string(folder) + "/" + name; }

// Writes the stream through the AppleDouble writer to the target's
// temporary file, as a retrieve does.
void WriteTemporary(FLSY_RestoreTarget& target, void (*beforeFinish)() = nullptr)
{
    FLSY_BkWriteAppleDouble writer;
    writer.Open(target.GetTemporary(), FILE_ATTRIBUTE_NORMAL, false, true, true, nullptr);
    WriteStream(writer, kStream);
    if (beforeFinish != nullptr) beforeFinish();
    writer.Finish();
}

int Restore(const char* folder, const char* name)
{
    FLSY_RestoreTarget first(W(Path(folder, name)), kKind);
    WriteTemporary(first);
    FLSY_RestoreTarget second(W(Path(folder, name)), kKind);
    WriteTemporary(second);
    End();
}

int Commit(const char* folder, const char* name)
{
    const std::string online = Path(folder, name);
    const std::string companion = Path(folder, ("._" + std::string(name)).c_str());
    if (!std::filesystem::exists(online)) std::ofstream(online) << "online data";
    if (!std::filesystem::exists(companion)) std::ofstream(companion) << std::string(64, '\x11');
    FLSY_RestoreTarget target(W(online), kKind);
    WriteTemporary(target);
    // The swap of the two AppleDouble files fails (the online one then goes
    // aside), and so do the move of the restored one into its place and
    // the move back.
    PlatformFailRenameTo(W(companion).c_str(), ERROR_NOT_SUPPORTED, 3);
    const FLSY_RestoreTarget::Outcome outcome = target.Finish(true, 0, 0);
    std::printf("outcome %d\n", static_cast<int>(outcome));
    End();
}

void KillAtDeletion(PlatformDeleteStep step, LPCWSTR, void*)
{
    if (step == PlatformDeleteStep::Opening) End();
}

int Companion(const char* folder, const char* name)
{
    FLSY_RestoreTarget target(W(Path(folder, name)), kKind);
    const std::wstring companion = FLSY_RestoreTarget::CompanionPath(target.GetTemporaryPath(), kKind);
    PlatformFailRenameTo(companion.c_str(), ERROR_ACCESS_DENIED, 1);
    WriteTemporary(target, [] { PlatformSetDeleteHook(KillAtDeletion, nullptr); });
    std::_Exit(3);
}

int Copy(const char* fifo, const char* target)
{
    if (::mkfifo(fifo, 0600) != 0 && errno != EEXIST) return 3;
    // Open for reading and writing: the copy's open does not wait, and its
    // read waits for data that never comes.
    const int held = ::open(fifo, O_RDWR | O_CLOEXEC);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    const std::string folder = std::filesystem::path(target).parent_path().string();
    if (held < 0 || watch < 0 || ::inotify_add_watch(watch, folder.c_str(), IN_CREATE) < 0) return 3;
    std::thread([fifo, target] {
        const BOOL copied = CopyFileW(W(fifo).c_str(), W(target).c_str(), FALSE);
        std::printf("copy ended: %d %u\n", copied, GetLastError());
        std::fflush(stdout);
        std::_Exit(3);
    }).detach();
    alignas(inotify_event) char events[4096];
    if (::read(watch, events, sizeof events) > 0) End();
    return 3;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s restore|commit|companion FOLDER NAME | copy FIFO TARGET\n", argv[0]);
        return 2;
    }
    const std::string verb = argv[1];
    if (verb == "restore") return Restore(argv[2], argv[3]);
    if (verb == "commit") return Commit(argv[2], argv[3]);
    if (verb == "companion") return Companion(argv[2], argv[3]);
    if (verb == "copy") return Copy(argv[2], argv[3]);
    return 2;
}
