#include "XTRM/XTRM_PDFValueType.h"

#include <iterator>

#include "private/iXTRM_Failure.h"

namespace {

struct TypeName {
    int type;
    const wchar_t* name;
};

const TypeName kNames[] = {
    {pdfNull, L"pdfNull"},     {pdfInt, L"pdfInt"},       {pdfString, L"pdfString"},
    {pdfDict, L"pdfDict"},     {pdfArray, L"pdfArray"},   {pdfName, L"pdfName"},
    {pdfFloat, L"pdfFloat"},   {pdfStream, L"pdfStream"}, {pdfBoolean, L"pdfBoolean"},
};

}  // namespace

RWWString XTRM_PDFValueTypeName(int type)
{
    for (const TypeName& row : kNames) {
        if (row.type == type) {
            return row.name;
        }
    }
    iXTRM_Failure::Fatal(L"XTRM_PDFValueType", __LINE__,
                         RWWString(L"invalid XTRM_PDFValueType: ") + iXTRM_Failure::Number(type));
}

void XTRM_CheckPDFValueType(const PDFValue& value, XTRM_PDFValueType expected)
{
    if (value.type == expected) {
        return;
    }
    iXTRM_Failure::Throw(L"XTRM_PDFValueType", __LINE__, XTRM_MSG_UNEXPECTED_TYPE,
                         RWWString(L"The job ticket extension is of an unexpected type: ") +
                             iXTRM_Failure::Number(value.type) + L" Expected type: " + XTRM_PDFValueTypeName(expected));
}
