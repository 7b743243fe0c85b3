#pragma once
// The module's configuration values, section "TORB", and the sleep of
// the binders' retries.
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

// A sleep of the calling thread between the binders' tries; tests replace
// it (null: the real one).
using iTORB_SleepFunction = void (*)(uint32_t milliseconds);
void iTORB_Sleep(uint32_t milliseconds);
void iTORB_SetSleep(iTORB_SleepFunction sleep);
