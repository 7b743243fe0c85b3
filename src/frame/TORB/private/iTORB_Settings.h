#pragma once
// The module's configuration values, section "TORB".
#include <cstdint>
#include <string>

#include "rwtools/RWWString.h"

namespace iTORB_Settings {

// The port a naming service is asked on: the given one, or for 0 and
// 49101 the value "DefaultNSPort" (default 49101), read at each call.
uint32_t EffectivePort(int32_t port);
// "NameServiceObjectKey": the object key of the naming service's root
// context, read at each call.
std::string NameServiceObjectKey();
// "ObjectReferenceLifetime" as stored (default 600000 ms).
uint32_t ObjectReferenceLifetime();

}  // namespace iTORB_Settings
