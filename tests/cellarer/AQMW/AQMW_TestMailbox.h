#pragma once
// A parent mailbox that a test reads in order: Next waits for the next
// message a thread posted upward.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MSGQ/MSGQ_MediumStatusUpdate.h"
#include "MSGQ/MSGQ_ServiceFinished.h"
#include "MSGQ/MSGQ_ServiceStatusUpdate.h"
#include "MSGQ/MSGQ_TaskMessage.h"
#include "MTHR/MTHR_MessageQueue.h"
#include "testsupport/Await.h"
#include "win32/Win32CodePage.h"

class TestMailbox : public MTHR_MessageQueue {
public:
    std::unique_ptr<MTHR_MessageBase> Next()
    {
        std::unique_ptr<MTHR_MessageBase> message;
        EXPECT_TRUE(testsupport::AwaitCondition([&] { return Get(message); })) << "no message arrived";
        return message;
    }

    // The next message, which must be of class M (null otherwise).
    template <typename M>
    std::unique_ptr<M> Expect()
    {
        std::unique_ptr<MTHR_MessageBase> message = Next();
        if (!message) {
            return nullptr;
        }
        M* typed = dynamic_cast<M*>(message.get());
        EXPECT_NE(typed, nullptr) << "got type " << message->TypeId() << ", wanted " << M::kTypeId;
        if (typed == nullptr) {
            return nullptr;
        }
        message.release();
        return std::unique_ptr<M>(typed);
    }

    // A line per message: the display name, and for a task message its code
    // and parameters ("Send Task Message 1054507 [3]"), for a status update
    // its percent, for a medium's status update its bytes.
    static std::string Describe(const MTHR_MessageBase& message)
    {
        std::string line = PlatformWideToUtf8(message.Name().std());
        if (const auto* status = dynamic_cast<const MSGQ_ServiceStatusUpdate*>(&message)) {
            line += " " + std::to_string(status->GetPercentComplete());
        }
        if (const auto* status = dynamic_cast<const MSGQ_MediumStatusUpdate*>(&message)) {
            line += " " + std::to_string(status->GetBytes());
        }
        if (const auto* task = dynamic_cast<const MSGQ_TaskMessage*>(&message)) {
            XGEN_TaskMessageData data = task->GetData();
            line += " " + std::to_string(data.GetCode());
            if (data.NumberOfParameters() > 0) {
                line += " [";
                for (unsigned i = 0; i < data.NumberOfParameters(); ++i) {
                    RWWString parameter;
                    data.GetParameter(parameter, i);
                    line += (i > 0 ? ", " : "") + PlatformWideToUtf8(parameter.std());
                }
                line += "]";
            }
        }
        return line;
    }

    // The next messages up to and with the first of type id `last`; the
    // summary of a service's end is kept in `summary`.
    std::vector<std::string> ReadThrough(int32_t last)
    {
        std::vector<std::string> lines;
        while (std::unique_ptr<MTHR_MessageBase> message = Next()) {
            lines.push_back(Describe(*message));
            if (const auto* finished = dynamic_cast<const MSGQ_ServiceFinished*>(message.get())) {
                summary = finished->GetSummary();
            }
            if (message->TypeId() == last) {
                break;
            }
        }
        return lines;
    }

    // What waits now, described, without waiting.
    std::vector<std::string> ReadWaiting()
    {
        std::vector<std::string> lines;
        std::unique_ptr<MTHR_MessageBase> message;
        while (Get(message)) {
            lines.push_back(Describe(*message));
        }
        return lines;
    }

    std::string summary;
};
