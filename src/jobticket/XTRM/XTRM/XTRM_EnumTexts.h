#pragma once
// The ticket texts of the enumerated ticket parameters, both ways. A value
// not in a table throws COMN_Exception with the table's value code (text
// "An invalid enum, <value>, has been specified as <enumeration>."), a text
// not in a table the table's text code ("An invalid string, ..."); texts
// compare exactly.
#include <cstdint>

#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

// 1 "Document", 0 "ProcessPlan"; codes 1050015 and 1050016.
RWWString XTRM_TrappingInstructionsSourceText(int32_t value);
int32_t XTRM_TrappingInstructionsSourceValue(const RWWString& text);

// 1 "application/postscript" ... 4 "image/tiff"; codes 1050017 and 1050018.
RWCString XTRM_FileTypeText(int32_t value);
int32_t XTRM_FileTypeValue(const RWCString& text);

// 1 "HighResolutionRenderer" ... 7 "CEPSOutput"; codes 1050021 and 1050022.
RWCString XTRM_PrinterServiceTypeText(int32_t value);
int32_t XTRM_PrinterServiceTypeValue(const RWCString& text);

// 0 "NOTCACHED", 1 "CACHED", 2 "STALE"; codes 1050023 and 1050024.
RWCString XTRM_DeltaCacheStateText(int32_t value);
int32_t XTRM_DeltaCacheStateValue(const RWCString& text);

// 1 "None" ... 6 "ZIP"; codes 1050025 and 1050026.
RWCString XTRM_TIFFCompressionText(int32_t value);
int32_t XTRM_TIFFCompressionValue(const RWCString& text);

// 1 "None" ... 9 "ASCII85WholeImage"; codes 1050027 and 1050028.
RWCString XTRM_EPSEncodingText(int32_t value);
int32_t XTRM_EPSEncodingValue(const RWCString& text);

// 1 "ConvertToProcess" ... 5 "FinalOutput"; codes 1050029 and 1050030.
RWCString XTRM_SpotColorHandlingText(int32_t value);
int32_t XTRM_SpotColorHandlingValue(const RWCString& text);

// 0 "Null" ... 8 "Boolean", for the colour table's messages; code 1050036.
RWCString XTRM_JTCValueTypeText(int32_t type);
