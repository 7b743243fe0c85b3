/*
 * Tells whether a debugger traces this process and writes debug text where someone can read it. A
 * file named by the environment variable comes before standard error, which is used only while a
 * tracer is attached; with neither, the text is dropped. Wide text is converted to UTF-8 and takes
 * the narrow path.
 */
#include "win32/Win32Debug.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "private/iWin32Descriptor.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Process.h"

BOOL IsDebuggerPresent()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0) {
            // Ten is the length of "TracerPid:", and atoi skips the blank after it. The kernel
            // shows 0 when nothing traces the process.
            return std::atoi(line.c_str() + 10) != 0 ? TRUE : FALSE;
        }
    }
    return FALSE;
}

namespace {

// The file standing in for a debug viewer, or null.
const char* DebugOutputFile()
{
    const char* path = std::getenv("VELMO_DEBUG_OUTPUT");
    return path != nullptr && *path != '\0' ? path : nullptr;
}

}  // namespace

bool PlatformDebugChannelOpen() { return DebugOutputFile() != nullptr || IsDebuggerPresent(); }

void OutputDebugStringA(LPCSTR text)
{
    if (text == nullptr) {
        return;
    }
    const char* path = DebugOutputFile();
    if (path != nullptr) {
        iWin32Descriptor fd(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
        if (fd.IsOpen()) {
            PlatformWriteAll(fd.Get(), text);
        }
        // Returns even when the open failed, so a named file rules out standard error.
        return;
    }
    if (IsDebuggerPresent()) {
        PlatformWriteAll(STDERR_FILENO, text);
    }
}

void OutputDebugStringW(LPCWSTR text)
{
    if (text != nullptr) {
        OutputDebugStringA(PlatformWideToUtf8(text).c_str());
    }
}

void DebugBreak() { ::raise(SIGTRAP); }
