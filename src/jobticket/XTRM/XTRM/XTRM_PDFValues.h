#pragma once
// The typed conversions shared by the dictionary and array getters: each
// checks the value's type (XTRM_MSG_UNEXPECTED_TYPE on a mismatch) and converts it.
#include <cstdint>

#include "jtlib/JTValues.h"
#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

bool XTRM_PDFValueToBool(const PDFValue& value);
int32_t XTRM_PDFValueToInt(const PDFValue& value);
// pdfFloat, or pdfInt converted to float.
float XTRM_PDFValueToFloat(const PDFValue& value);
// A pdfString decoded as PDF text.
RWWString XTRM_PDFValueToString(const PDFValue& value);
// A pdfString holding PDF path bytes, as a Windows path.
RWWString XTRM_PDFValueToPath(const PDFValue& value);
// The bytes of a pdfString, unchanged.
RWCString XTRM_PDFValueToNarrowString(const PDFValue& value);
// The bytes of a pdfName, unchanged.
RWCString XTRM_PDFValueToName(const PDFValue& value);
