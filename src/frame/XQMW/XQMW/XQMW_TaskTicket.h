#pragma once
// The job ticket of a task as the coordinator library opened it. It owns
// the opened ticket until FinishTask hands it back (or it is destroyed,
// which releases it without writing).
#include <string>

#include "coordinator/QMW.h"

class XQMW_TaskTicket {
public:
    XQMW_TaskTicket() = default;
    ~XQMW_TaskTicket() { Reset(nullptr); }
    XQMW_TaskTicket(const XQMW_TaskTicket&) = delete;
    XQMW_TaskTicket& operator=(const XQMW_TaskTicket&) = delete;

    // Takes the opened ticket (releasing one held before).
    void Adopt(QMWJobTicket ticket) { Reset(ticket); }
    // Gives the opened ticket up to the caller.
    QMWJobTicket Surrender()
    {
        QMWJobTicket ticket = m_ticket;
        m_ticket = nullptr;
        return ticket;
    }
    // Opens the ticket file itself (stand-alone processing); false when it
    // cannot be opened.
    bool Open(const std::string& path)
    {
        Reset(QMWOpenTicket(path.c_str()));
        return m_ticket != nullptr;
    }
    // Writes the opened ticket back to its file; false when it was not written.
    bool Write() { return m_ticket != nullptr && QMWWriteTicket(m_ticket) == 0; }
    bool IsOpen() const { return m_ticket != nullptr; }
    // The ticket file's path, empty when none is held.
    std::string Path() const { return m_ticket != nullptr ? QMWTicketPath(m_ticket) : std::string(); }

private:
    void Reset(QMWJobTicket ticket)
    {
        if (m_ticket != nullptr) {
            QMWReleaseTicket(m_ticket);
        }
        m_ticket = ticket;
    }

    QMWJobTicket m_ticket = nullptr;
};
