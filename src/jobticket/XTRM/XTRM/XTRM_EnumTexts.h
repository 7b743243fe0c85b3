#pragma once
// The ticket texts of the enumerated ticket parameters, both ways. A value
// not in a table throws COMN_Exception with the table's value code (text
// "An invalid enum, <value>, has been specified as <enumeration>."), a text
// not in a table the table's text code ("An invalid string, ..."); texts
// compare exactly.
#include <cstdint>

#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

// 1 "Document", 0 "ProcessPlan"; codes XTRM_MSG_INVALID_TRAPPING_SOURCE and XTRM_MSG_INVALID_TRAPPING_SOURCE_TEXT.
RWWString XTRM_TrappingInstructionsSourceText(int32_t value);
int32_t XTRM_TrappingInstructionsSourceValue(const RWWString& text);

// 1 "application/postscript" ... 4 "image/tiff"; codes XTRM_MSG_INVALID_FILE_TYPE and XTRM_MSG_INVALID_FILE_TYPE_TEXT.
RWCString XTRM_FileTypeText(int32_t value);
int32_t XTRM_FileTypeValue(const RWCString& text);

// 1 "HighResolutionRenderer" ... 7 "CEPSOutput"; codes XTRM_MSG_INVALID_PRINTER_SERVICE_TYPE and
// XTRM_MSG_INVALID_PRINTER_SERVICE_TYPE_TEXT.
RWCString XTRM_PrinterServiceTypeText(int32_t value);
int32_t XTRM_PrinterServiceTypeValue(const RWCString& text);

// 0 "NOTCACHED", 1 "CACHED", 2 "STALE"; codes XTRM_MSG_INVALID_DELTA_CACHE_STATE and
// XTRM_MSG_INVALID_DELTA_CACHE_STATE_TEXT.
RWCString XTRM_DeltaCacheStateText(int32_t value);
int32_t XTRM_DeltaCacheStateValue(const RWCString& text);

// 1 "None" ... 6 "ZIP"; codes XTRM_MSG_INVALID_TIFF_COMPRESSION and XTRM_MSG_INVALID_TIFF_COMPRESSION_TEXT.
RWCString XTRM_TIFFCompressionText(int32_t value);
int32_t XTRM_TIFFCompressionValue(const RWCString& text);

// 1 "None" ... 9 "ASCII85WholeImage"; codes XTRM_MSG_INVALID_EPS_ENCODING and XTRM_MSG_INVALID_EPS_ENCODING_TEXT.
RWCString XTRM_EPSEncodingText(int32_t value);
int32_t XTRM_EPSEncodingValue(const RWCString& text);

// 1 "ConvertToProcess" ... 5 "FinalOutput"; codes XTRM_MSG_INVALID_SPOT_COLOR_HANDLING and
// XTRM_MSG_INVALID_SPOT_COLOR_HANDLING_TEXT.
RWCString XTRM_SpotColorHandlingText(int32_t value);
int32_t XTRM_SpotColorHandlingValue(const RWCString& text);

// A media's output format and type: 1 "TIFF" ... 23 "PDF_RASTER" (the older
// "VUZ_TIFF" reads as 9, written "BRESKA_TIFF") and 1 "LOOSEPAGE" ... 4
// "THUMBNAIL". A text outside a table reads as 0 (absent) without failing; a
// value outside it throws XTRM_MSG_INVALID_OUTPUT_FORMAT or
// XTRM_MSG_INVALID_OUTPUT_TYPE ("An invalid value, <value>, has been
// specified as OutputFormat.").
RWWString XTRM_OutputFormatText(int32_t value);
int32_t XTRM_OutputFormatValue(const RWWString& text);
RWCString XTRM_OutputTypeText(int32_t value);
int32_t XTRM_OutputTypeValue(const RWCString& text);

// 0 "Null" ... 8 "Boolean", for the colour table's messages; code XTRM_MSG_INVALID_VALUE_TYPE.
RWCString XTRM_JTCValueTypeText(int32_t type);
