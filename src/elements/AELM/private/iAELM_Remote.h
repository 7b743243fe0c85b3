#pragma once
// Texts of remote failures in the module's log entries.
#include <string>

namespace CORB {
class idlFailure;
}

// "code = " + code + "\n" + "message = '" + message + "'".
std::wstring iAELM_FailureText(const CORB::idlFailure& failure);
