/*
 * Formats log entries and appends them to the process's log file, to standard error, or to both.
 * Write maps the category, builds the whole entry, then takes the mutex to choose the path and do
 * the output. The path comes from the environment or else from the program's name under the
 * product root. A file that cannot be opened is passed over silently, and the standard error echo
 * still happens.
 */
#include "private/iDIAG_LogFile.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "win32/ProductRoot.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Process.h"

namespace {

std::string ProgramName()
{
    char path[4096];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    if (n == 0) return "velmo";
    std::string full(path, n);
    size_t slash = full.rfind('/');
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

}  // namespace

std::string iDIAG_LocalTimeStamp()
{
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm tm;
    ::localtime_r(&now.tv_sec, &tm);
    char buffer[64];
    // Nanoseconds are cut to milliseconds, not rounded: 123999999 gives .123.
    std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d %02d:%02d:%02d.%03ld", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, now.tv_nsec / 1000000);
    return buffer;
}

// The categories of the message catalogue's severities (88 info, 89
// warning, 90 error) are logged as the plain ones.
char iDIAG_PlainCategory(char category)
{
    switch (category) {
    case 88:
        return 'i';
    case 89:
        return 'W';
    case 90:
        return 'E';
    default:
        return category;
    }
}

iDIAG_LogFile::iDIAG_LogFile() = default;

iDIAG_LogFile& iDIAG_LogFile::Instance()
{
    static iDIAG_LogFile* instance = new iDIAG_LogFile();  // lives past static destruction
    return *instance;
}

std::string iDIAG_LogFile::Path() const
{
    const char* env = std::getenv("VELMO_LOG_FILE");
    if (env != nullptr && *env != '\0') return env;
    return PlatformProductPath("logs/" + ProgramName() + ".log");
}

void iDIAG_LogFile::Write(char category, const std::wstring& sourceFile, int line,
                          const std::wstring& text)
{
    // Mapped first because the echo test below compares with the plain letters.
    category = iDIAG_PlainCategory(category);
    std::string where = PlatformWideToUtf8(sourceFile) + "(" + std::to_string(line) + "): ";
    std::string body = PlatformWideToUtf8(text);
    std::string entry = iDIAG_LocalTimeStamp() + " " + category + " [" +
                        std::to_string(GetCurrentProcessId()) + "." +
                        std::to_string(GetCurrentThreadId()) + "] " + where + body + "\n";
    std::lock_guard<std::mutex> guard(m_mutex);
    // Worked out anew for each entry, so a changed VELMO_LOG_FILE applies from the next one.
    std::string path = Path();
    if (path != "-") {
        // O_APPEND puts each write at the current end of the file, also when other processes write
        // to it; opening per entry recreates a file that was removed meanwhile.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            PlatformWriteAll(fd, entry);
            ::close(fd);
        }
    }
    // With "-" every category goes to standard error, even when the echo is off.
    if (((category == 'E' || category == 'W') && m_echo) || path == "-") {
        const char* word = category == 'E' ? "ERROR: " : category == 'W' ? "WARNING: " : "";
        PlatformWriteAll(STDERR_FILENO, word + where + body + "\n");
    }
}
