// Loaded into the purge program by the soak (LD_PRELOAD, with
// VELMO_SOAK_STOP_AT_ASIDE set): the process stops itself (SIGSTOP) right
// after each rename that moved a name to an aside name (".~velmo-delete-")
// or back from one. The soak, told of the rename by inotify, finds the
// names as that move left them, kills the program there or lets it go on
// (SIGCONT): a kill lands with the names aside every time, however short
// the deletion keeps them there.
#include <dlfcn.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kAside[] = ".~velmo-delete-";

bool IsAside(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return std::strncmp(slash != nullptr ? slash + 1 : path, kAside, sizeof kAside - 1) == 0;
}

int StopAfterAsideMove(int result, const char* from, const char* to)
{
    if (result == 0 && std::getenv("VELMO_SOAK_STOP_AT_ASIDE") != nullptr && (IsAside(from) || IsAside(to))) {
        const int saved = errno;
        std::raise(SIGSTOP);
        errno = saved;
    }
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
    return StopAfterAsideMove(next(fromFolder, from, toFolder, to, flags), from, to);
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    using Call = int (*)(int, const char*, int, const char*);
    static const Call next = Next<Call>("renameat");
    return StopAfterAsideMove(next(fromFolder, from, toFolder, to), from, to);
}

extern "C" int rename(const char* from, const char* to)
{
    using Call = int (*)(const char*, const char*);
    static const Call next = Next<Call>("rename");
    return StopAfterAsideMove(next(from, to), from, to);
}
