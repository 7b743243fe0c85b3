/*
 * Sends event log entries as syslog datagrams over a local Unix socket. Open must succeed before
 * Log; it connects the socket and keeps the source name that each message carries. Log joins its
 * texts, adds priority, time and process id, and sends the result in one call. Failures return
 * false with the last error set, and Close puts the object back in its unopened state.
 */
#include "eventlog/LEVT_NTEventLog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

namespace {

constexpr int kFacilityUser = 1;

int Severity(DWORD eventId)
{
    // An id of 0xC0000005 shifted right by 30 gives 3, so it is sent as an error.
    switch (eventId >> 30) {
    case 3: return 3;  // error
    case 2: return 4;  // warning
    default: return 6; // information and success
    }
}

std::string OneLine(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') continue;
        if (text[i] == '\n') {
            // A line break at the very end adds no separator: "a\r\nb\n" becomes "a / b".
            if (i + 1 < text.size()) out += " / ";
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

LEVT_NTEventLog::LEVT_NTEventLog() : m_socket(-1) {}

LEVT_NTEventLog::~LEVT_NTEventLog() { Close(); }

bool LEVT_NTEventLog::Open(const wchar_t* sourceName)
{
    // Reopening first drops the earlier socket, which would otherwise leak.
    Close();
    m_source = PlatformWideToUtf8(sourceName ? sourceName : L"Velmo");
    const char* path = std::getenv("VELMO_SYSLOG_SOCKET");
    if (path == nullptr || *path == '\0') path = "/dev/log";
    struct sockaddr_un address;
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    // A path of exactly the array's size is refused too, since strcpy also writes the terminator.
    if (std::strlen(path) >= sizeof(address.sun_path)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    std::strcpy(address.sun_path, path);
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    if (::connect(m_socket, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)) != 0) {
        // The error is recorded before Close, whose system call could change errno.
        SetLastErrorFromErrno();
        Close();
        return false;
    }
    return true;
}

bool LEVT_NTEventLog::Log(DWORD eventId, const wchar_t* text, ...)
{
    if (m_socket < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    std::string body;
    va_list args;
    va_start(args, text);
    // Each argument must be a const wchar_t pointer; without the closing null pointer the loop
    // would read past the arguments.
    for (const wchar_t* t = text; t != nullptr; t = va_arg(args, const wchar_t*)) {
        if (!body.empty()) body += " | ";
        body += OneLine(PlatformWideToUtf8(t));
    }
    va_end(args);

    time_t now = ::time(nullptr);
    struct tm tm;
    ::localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof(stamp), "%b %e %H:%M:%S", &tm);
    char id[16];
    std::snprintf(id, sizeof(id), "0x%08X", eventId);
    // The priority is facility times 8 plus severity: an error gives 1 * 8 + 3, sent as "<11>".
    std::string message = "<" + std::to_string(kFacilityUser * 8 + Severity(eventId)) + ">" + stamp +
                          " " + m_source + "[" + std::to_string(::getpid()) + "]: event " + id +
                          ": " + body;
    if (::send(m_socket, message.data(), message.size(), 0) < 0) {
        SetLastErrorFromErrno();
        return false;
    }
    return true;
}

void LEVT_NTEventLog::Close()
{
    if (m_socket >= 0) {
        ::close(m_socket);
        // The value -1 makes a second Close do nothing and Log refuse to send.
        m_socket = -1;
    }
}
