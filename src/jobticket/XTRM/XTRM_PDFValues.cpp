#include "XTRM/XTRM_PDFValues.h"

#include "XTRM/XTRM_PDFText.h"
#include "XTRM/XTRM_PDFValueType.h"
#include "XTRM/XTRM_PathForms.h"

bool XTRM_PDFValueToBool(const PDFValue& value)
{
    XTRM_CheckPDFValueType(value, pdfBoolean);
    return value.value.boolValue != 0;
}

int32_t XTRM_PDFValueToInt(const PDFValue& value)
{
    XTRM_CheckPDFValueType(value, pdfInt);
    return value.value.intValue;
}

float XTRM_PDFValueToFloat(const PDFValue& value)
{
    if (value.type == pdfInt) {
        return static_cast<float>(value.value.intValue);
    }
    XTRM_CheckPDFValueType(value, pdfFloat);
    return value.value.floatValue;
}

RWWString XTRM_PDFValueToString(const PDFValue& value)
{
    RWCString bytes = XTRM_PDFValueToNarrowString(value);
    return XTRM_DecodePDFText(bytes.data(), static_cast<int32_t>(bytes.length()));
}

RWWString XTRM_PDFValueToPath(const PDFValue& value)
{
    return XTRM_PDFPathToWindowsPath(XTRM_PDFValueToNarrowString(value));
}

RWCString XTRM_PDFValueToNarrowString(const PDFValue& value)
{
    XTRM_CheckPDFValueType(value, pdfString);
    return XTRM_ReadPDFString(value.value.handle);
}

RWCString XTRM_PDFValueToName(const PDFValue& value)
{
    XTRM_CheckPDFValueType(value, pdfName);
    return XTRM_ReadPDFString(value.value.handle);
}
