/*
 * Gives a name to one holder at a time through an exclusive flock on a file under run/. The lock
 * belongs to the open descriptor, so it ends when the handle's object goes or the process dies,
 * and a lock file left on disk blocks nobody.
 */
#include "win32/Win32InstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "private/iWin32Descriptor.h"
#include "private/iWin32GlobalObjects.h"
#include "win32/ProductRoot.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Handle.h"

namespace {

// Holds the lock file's descriptor, and with it the lock, while the handle is open.
class InstanceGuard : public PlatformKernelObject {
public:
    explicit InstanceGuard(iWin32Descriptor descriptor) : m_descriptor(std::move(descriptor)) {}

private:
    iWin32Descriptor m_descriptor;
};

}  // namespace

HANDLE PlatformCreateInstanceGuard(LPCWSTR name)
{
    if (name == nullptr || *name == L'\0') {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    std::string path = PlatformProductPath("run/" + iWin32ObjectFileName(name) + ".lock");
    // O_CREAT without O_EXCL accepts a file left by an earlier run. O_CLOEXEC keeps a program
    // started by exec from holding the lock on.
    iWin32Descriptor descriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!descriptor.IsOpen()) {
        SetLastErrorFromErrno();
        return nullptr;
    }
    // LOCK_NB turns a lock held elsewhere into EWOULDBLOCK at once, instead of waiting for its
    // holder.
    if (::flock(descriptor.Get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            SetLastError(ERROR_ALREADY_EXISTS);
        } else {
            SetLastErrorFromErrno();
        }
        return nullptr;
    }
    HANDLE handle = PlatformInsertHandle(std::make_shared<InstanceGuard>(std::move(descriptor)));
    SetLastError(ERROR_SUCCESS);
    return handle;
}
