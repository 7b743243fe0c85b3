#pragma once
// A task message of the purge with its text parameters.
#include <cstdint>
#include <string>
#include <vector>

#include "XGEN/XGEN_TaskMessageData.h"

inline XGEN_TaskMessageData iPQMW_TaskMessage(int32_t code, const std::vector<std::wstring>& parameters = {})
{
    XGEN_TaskMessageData message;
    message.SetCode(code);
    for (const std::wstring& parameter : parameters) {
        message.AddParameter(parameter);
    }
    return message;
}
