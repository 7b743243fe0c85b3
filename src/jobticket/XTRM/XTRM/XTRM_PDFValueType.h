#pragma once
// The PDF value types with the names used in messages; the C values share
// the numbering.
#include "jtlib/JTValues.h"
#include "rwtools/RWWString.h"

enum XTRM_PDFValueType {
    pdfNull = kPDFNull,
    pdfInt = kPDFInt,
    pdfString = kPDFString,
    pdfDict = kPDFDict,
    pdfArray = kPDFArray,
    pdfName = kPDFName,
    pdfFloat = kPDFFloat,
    pdfStream = kPDFStream,
    pdfBoolean = kPDFBoolean
};

// "pdfNull" ... "pdfBoolean"; any other number ends the process.
RWWString XTRM_PDFValueTypeName(int type);
// Returns when the value has the expected type; otherwise throws
// COMN_Exception XTRM_MSG_UNEXPECTED_TYPE naming the actual type by number and the expected
// one by name.
void XTRM_CheckPDFValueType(const PDFValue& value, XTRM_PDFValueType expected);
