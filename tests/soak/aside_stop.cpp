// Loaded into the purge program and the archive program by the soak
// (LD_PRELOAD): after each rename that moved a name to an aside name
// (".~velmo-delete-") or back from one, or to or from a restore's
// temporary name (".~velmo-restore.", its "._" form, the ".replaced" one:
// a retrieve's writing and commit), the process tells the soak (a datagram to the abstract Unix socket that
// VELMO_SOAK_ASIDE_STOPS names: its process id, the path moved from and
// the path moved to, one a line) and stops itself (SIGSTOP). The soak finds
// the names as that move left them, and kills the program there or lets it
// go on (SIGCONT): a kill lands with the names aside every time, however
// short the deletion keeps them there, or between two renames of a
// restore's commit. Where no socket has that name (the
// soak no longer listens) the program does not stop.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kAside[] = ".~velmo-delete-";
constexpr char kRestore[] = ".~velmo-restore.";
constexpr char kCompanion[] = "._";

const char* LastComponent(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool IsAside(const char* path) { return std::strncmp(LastComponent(path), kAside, sizeof kAside - 1) == 0; }

// A restore's file, its fork file ("._" before it, or the same name in a
// ".rsrc" folder) or the fork file it replaces.
bool IsRestoreTemporary(const char* path)
{
    const char* name = LastComponent(path);
    if (std::strncmp(name, kCompanion, sizeof kCompanion - 1) == 0) {
        name += sizeof kCompanion - 1;
    }
    return std::strncmp(name, kRestore, sizeof kRestore - 1) == 0;
}

bool IsTold(const char* path) { return IsAside(path) || IsRestoreTemporary(path); }

// The path a name in a folder (a descriptor, or the working folder) has.
std::string PathOf(int folder, const char* name)
{
    if (name[0] == '/') {
        return name;
    }
    char found[PATH_MAX];
    ssize_t length = -1;
    if (folder == AT_FDCWD) {
        length = getcwd(found, sizeof found) != nullptr ? static_cast<ssize_t>(std::strlen(found)) : -1;
    } else {
        const std::string link = "/proc/self/fd/" + std::to_string(folder);
        length = readlink(link.c_str(), found, sizeof found);
    }
    return (length > 0 ? std::string(found, static_cast<size_t>(length)) : std::string("?")) + "/" + name;
}

bool Tell(const char* listener, const std::string& message)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name: a zero byte, then the name.
    const size_t length = std::min(std::strlen(listener), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, listener, length);
    const int sender = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sender < 0) {
        return false;
    }
    const ssize_t sent = sendto(sender, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address),
                                static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length));
    close(sender);
    return sent == static_cast<ssize_t>(message.size());
}

int StopAfterAsideMove(int result, int fromFolder, const char* from, int toFolder, const char* to)
{
    const char* listener = std::getenv("VELMO_SOAK_ASIDE_STOPS");
    if (result != 0 || listener == nullptr || !(IsTold(from) || IsTold(to))) {
        return result;
    }
    const int saved = errno;
    const std::string message =
        std::to_string(getpid()) + "\n" + PathOf(fromFolder, from) + "\n" + PathOf(toFolder, to);
    if (Tell(listener, message)) {
        std::raise(SIGSTOP);
    }
    errno = saved;
    return result;
}

template <typename Call>
Call Next(const char* name)
{
    return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    using Call = int (*)(int, const char*, int, const char*, unsigned int);
    static const Call next = Next<Call>("renameat2");
    return StopAfterAsideMove(next(fromFolder, from, toFolder, to, flags), fromFolder, from, toFolder, to);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    using Call = int (*)(int, const char*, int, const char*);
    static const Call next = Next<Call>("renameat");
    return StopAfterAsideMove(next(fromFolder, from, toFolder, to), fromFolder, from, toFolder, to);
}

extern "C" int rename(const char* from, const char* to)
{
    using Call = int (*)(const char*, const char*);
    static const Call next = Next<Call>("rename");
    return StopAfterAsideMove(next(from, to), AT_FDCWD, from, AT_FDCWD, to);
}
