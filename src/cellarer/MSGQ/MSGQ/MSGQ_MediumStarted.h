#pragma once
// A medium thread starts; the sender id identifies it in its service's list.
// Type id 23, "Medium Thread Started".
#include "MSGQ/MSGQ_Message.h"
#include "MTHR/MTHR_MessageBase.h"

class MSGQ_MediumStarted : public MSGQ_Message<MSGQ_MediumStarted, MTHR_MessageBase, 23> {
public:
    static constexpr char kSourceFile[] = "MSGQ_MediumStarted";

    MSGQ_MediumStarted();
    explicit MSGQ_MediumStarted(DWORD senderThreadId);
    MSGQ_MediumStarted(const MSGQ_MediumStarted& other);
    MSGQ_MediumStarted& operator=(const MSGQ_MediumStarted&) = delete;
    ~MSGQ_MediumStarted() override;

    static const RWWString& DisplayName();
};
