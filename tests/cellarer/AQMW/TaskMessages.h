#pragma once
// The task messages of the archive program as the coordinator receives
// them, decoded from their byte form.
#include <cstdint>
#include <string>
#include <vector>

#include "FakeCoordinator.h"

namespace aqmwtest {

// A task message as the coordinator receives it: code, flag, the object
// it is attached to (32 hexadecimal digits; empty for none) and text
// parameters (the byte form's header and its UTF-16LE parameters).
struct TaskMessage {
    int32_t code = 0;
    int32_t flag = 0;
    std::string object;
    std::vector<std::string> parameters;
};

// The object of the second copy of a job's message.
inline const char kSystemObject[] = "66666666777777776666666677777777";

inline TaskMessage Decode(const std::string& hex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    TaskMessage message;
    size_t at = bytes.find(std::string("\x01\x00", 2));
    if (at == std::string::npos || at + 14 > bytes.size()) {
        return message;
    }
    message.code = static_cast<int32_t>(std::stoul(bytes.substr(at + 2, 8), nullptr, 16));
    message.flag = bytes[at + 11] - '0';
    const int kind = std::stoi(bytes.substr(at + 12, 2), nullptr, 16);
    if (kind != 0) {
        message.object = bytes.substr(at + 14, 32);
    }
    at += 14 + (kind != 0 ? 32 : 0);
    for (; at + 1 < bytes.size(); at += 2) {
        const char16_t c = static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                                 static_cast<unsigned char>(bytes[at + 1]) << 8);
        if (c == 0x0006) {
            message.parameters.emplace_back();
            continue;
        }
        if (c < 0x0020 || message.parameters.empty()) {
            break;
        }
        // The parameters of these tests are ASCII.
        message.parameters.back() += static_cast<char>(c);
    }
    return message;
}

// The task messages of one task the coordinator received so far, decoded
// (each as often as it came: the programs send a job's message twice).
inline std::vector<TaskMessage> MessagesOf(const FakeCoordinator& coordinator, int taskId)
{
    std::vector<TaskMessage> messages;
    for (const nlohmann::json& frame : coordinator.Incoming("TASKMSG")) {
        if (frame["task"] == taskId) {
            messages.push_back(Decode(frame["hex"]));
        }
    }
    return messages;
}

// One task as the coordinator saw it: whether it finished failed, and the
// job's copies of its messages (not the system's).
struct TaskOutcome {
    bool failed = false;
    std::vector<TaskMessage> messages;

    // The parameters of each message of the code, in their order.
    std::vector<std::vector<std::string>> All(int32_t code) const
    {
        std::vector<std::vector<std::string>> found;
        for (const TaskMessage& message : messages) {
            if (message.code == code) found.push_back(message.parameters);
        }
        return found;
    }
    // Every message, a line each: its code and parameters.
    std::string Text() const
    {
        std::string text;
        for (const TaskMessage& message : messages) {
            text += std::to_string(message.code);
            for (const std::string& parameter : message.parameters) {
                text += " [" + parameter + "]";
            }
            text += "\n";
        }
        return text;
    }
};

inline TaskOutcome OutcomeOf(const FakeCoordinator& coordinator, int taskId)
{
    TaskOutcome outcome;
    for (const nlohmann::json& finish : coordinator.Incoming("FINISH")) {
        if (finish["task"] == taskId) outcome.failed = finish["failed"].get<int>() != 0;
    }
    for (const TaskMessage& message : MessagesOf(coordinator, taskId)) {
        if (message.object != kSystemObject) outcome.messages.push_back(message);
    }
    return outcome;
}

}  // namespace aqmwtest
