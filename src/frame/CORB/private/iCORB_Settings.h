#pragma once
// The ORB's registry values of section "CORB".
#include <cstdint>

namespace iCORB_Settings {

// The number, written with its default and description when missing;
// registry errors throw COMN_Exception.
uint32_t ReadNumber(const wchar_t* name, uint32_t defaultValue, const wchar_t* description);

}  // namespace iCORB_Settings
