#pragma once
// The values entries and setters write into C-value slots, with their byte
// strings on the C heap (the job-ticket library frees them).
#include <cstddef>
#include <cstdint>

#include "jtlib/JTValues.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

// A copy of the bytes followed by two zero bytes (also for no bytes).
char* iXTRM_DoubleNulCopy(const char* bytes, size_t length);

// Makes the slot a new string or name record holding bytes (which it takes
// over, also when it throws) and length; the slot's previous value is
// released first.
void iXTRM_SetStringSlot(CValue& slot, CValueType type, char* bytes, int32_t length);

// The slot value each kind of entry writes, the previous value released.
void iXTRM_WriteText(CValue& slot, const RWWString& text);         // PDF text string
void iXTRM_WritePath(CValue& slot, const RWWString& windowsPath);  // PDF path, both UNC slashes
void iXTRM_WriteName(CValue& slot, const RWCString& name);         // no buffer for an empty name
void iXTRM_WriteNumber(CValue& slot, int32_t number);
void iXTRM_WriteNumber(CValue& slot, float number);
void iXTRM_WriteFlag(CValue& slot, bool flag);
