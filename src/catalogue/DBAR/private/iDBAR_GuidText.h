#pragma once
// Identifiers in the catalogue: the 20-character ASCII85 text of their 16
// bytes.
#include <string>

#include "COMN/COMN_Guid.h"

// Parses the text (ASCII85, UUID or 32 hex digits) into the GUID and
// answers the parser's result (false leaves the GUID as it was). When the
// parser throws, an error entry "<prefix><text>'" is logged and the
// exception passes on.
bool iDBAR_GuidFromText(COMN_Guid& guid, const char* text, const wchar_t* errorPrefix, const wchar_t* sourceFile);
