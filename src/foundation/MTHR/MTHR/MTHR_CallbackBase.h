#pragma once
// A handler bound to one message type. Ids are unique in the process (a
// copy keeps its source's id); names appear in diagnostic lines.
#include <cstdint>

#include "rwtools/RWWString.h"

class MTHR_MessageBase;
class MTHR_ThreadBase;

class MTHR_CallbackBase {
public:
    explicit MTHR_CallbackBase(const RWWString& name);
    MTHR_CallbackBase(const MTHR_CallbackBase& other);
    MTHR_CallbackBase& operator=(const MTHR_CallbackBase&) = delete;
    virtual ~MTHR_CallbackBase();

    // Handles one message; false ends the thread's message loop.
    virtual bool Invoke(MTHR_ThreadBase* thread, MTHR_MessageBase* message) = 0;
    // A copy made with the tracked allocation; the caller owns it.
    virtual MTHR_CallbackBase* Clone() const = 0;
    // The type id of the messages it handles.
    virtual int32_t MessageTypeId() const = 0;

    uint32_t GetId() const { return m_id; }
    const RWWString& GetName() const { return m_name; }

private:
    uint32_t m_id;
    RWWString m_name;
};
