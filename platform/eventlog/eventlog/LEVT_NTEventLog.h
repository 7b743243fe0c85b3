#pragma once
// The event log is syslog. Open connects to the local syslog socket
// ("/dev/log", or the socket named by VELMO_SYSLOG_SOCKET); each Log call
// sends one message with the source name as ident, the severity taken from
// the event id's top two bits (error, warning, information) and the texts
// joined by " | ", line breaks shown as " / ".
#include <string>

#include "win32/Win32Types.h"

class LEVT_NTEventLog {
public:
    LEVT_NTEventLog();
    ~LEVT_NTEventLog();
    LEVT_NTEventLog(const LEVT_NTEventLog&) = delete;
    LEVT_NTEventLog& operator=(const LEVT_NTEventLog&) = delete;

    bool Open(const wchar_t* sourceName);
    // The texts end with a null pointer.
    bool Log(DWORD eventId, const wchar_t* text, ...);
    void Close();

private:
    int m_socket;
    std::string m_source;
};
