#pragma once
// The base of every message threads post to each other. A message class
// has a fixed type id, a display name, a default constructor (the
// callbacks ask a default message for its type id) and a Clone that makes
// the heap copy the mailbox keeps, so sender and receiver never share one.
#include <cstdint>
#include <ostream>

#include "rwtools/RWWString.h"
#include "win32/Win32Types.h"

class MTHR_MessageBase {
public:
    MTHR_MessageBase();
    explicit MTHR_MessageBase(DWORD senderThreadId);
    MTHR_MessageBase(const MTHR_MessageBase& other);
    MTHR_MessageBase& operator=(const MTHR_MessageBase& other);
    virtual ~MTHR_MessageBase();

    // Does nothing; no message writes itself.
    virtual void Dump(std::wostream& out) const;
    virtual int32_t TypeId() const = 0;
    virtual RWWString Name() const = 0;
    // A copy made with the tracked allocation; the caller owns it.
    virtual MTHR_MessageBase* Clone() const = 0;

    // The posting thread's id, 0 when not given.
    DWORD GetSenderThreadId() const { return m_senderThreadId; }

private:
    DWORD m_senderThreadId;
};
