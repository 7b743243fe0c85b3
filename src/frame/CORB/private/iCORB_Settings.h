#pragma once
// The ORB's configuration values, section "CORB".
#include <cstdint>

namespace iCORB_Settings {

// The number, its description kept beside it; registry errors throw
// COMN_Exception.
uint32_t ReadNumber(const wchar_t* name, uint32_t defaultValue, const wchar_t* description);

}  // namespace iCORB_Settings
