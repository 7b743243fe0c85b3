/*
 * Rebuilds a CValue tree as QPDF objects. The dictionary overload and the value overload call each
 * other, so the members of a container are converted before the container is returned. Containers
 * come back as direct objects, while a stream is registered with the given QPDF, which must
 * therefore be the document that uses the result.
 */
#pragma once
// C values written by the model as PDF objects of a test's ticket, so a
// test can read back through the library what the model wrote.
#include <string>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "fixture/TicketFile.h"
#include "jtlib/JTValues.h"

inline QPDFObjectHandle PdfOf(QPDF& pdf, const CValue& value);

inline QPDFObjectHandle PdfOf(QPDF& pdf, const CDict* dict)
{
    QPDFObjectHandle object = QPDFObjectHandle::newDictionary();
    for (int32_t i = 0; dict != nullptr && i < dict->numElements; ++i) {
        // The C keys carry no leading slash but a PDF name needs one, so A becomes /A.
        object.replaceKey(std::string("/") + dict->keys[i], PdfOf(pdf, dict->theValues[i]));
    }
    return object;
}

inline QPDFObjectHandle PdfOf(QPDF& pdf, const CValue& value)
{
    switch (value.type) {
    case kPDFInt:
        return QPDFObjectHandle::newInteger(value.value.intValue);
    case kPDFFloat:
        // Rounded to six decimal places, so a value such as 0.0000001 is lost.
        return QPDFObjectHandle::newReal(value.value.floatValue, 6);
    case kPDFBoolean:
        return QPDFObjectHandle::newBool(value.value.boolValue != 0);
    case kPDFString:
        // The explicit length keeps zero bytes inside the string. The string pointer must not be
        // null here, whereas a name accepts null and becomes a bare slash.
        return jtfixture::String(std::string(value.value.string->bytes, value.value.string->length));
    case kPDFName:
        return QPDFObjectHandle::newName(
            "/" + std::string(value.value.string == nullptr
                                  ? ""
                                  : std::string(value.value.string->bytes, value.value.string->length)));
    case kPDFDict:
        return PdfOf(pdf, value.value.dict);
    case kPDFArray: {
        QPDFObjectHandle array = QPDFObjectHandle::newArray();
        for (int32_t i = 0; i < value.value.array->numElements; ++i) {
            array.appendItem(PdfOf(pdf, value.value.array->theValues[i]));
        }
        return array;
    }
    case kPDFStream: {
        const CStreamData* data = value.value.stream->data;
        std::string bytes = data == nullptr ? std::string() : std::string(data->bytes, data->length);
        // PDF allows streams only as indirect objects.
        return pdf.makeIndirectObject(QPDFObjectHandle::newStream(&pdf, bytes));
    }
    default:
        return QPDFObjectHandle::newNull();
    }
}
