/*
 * Reads typed elements from a PDF array through its handle. Lookup is the single point of access
 * and keeps a failed call, which throws, apart from an absent element, which gives false. The
 * getters with an out parameter pass that false on through TryGet, while GetValue and GetDict
 * throw when the element is absent.
 */
#include "XTRM/XTRM_PDFArray.h"

#include "XTRM/XTRM_PDFDict.h"
#include "XTRM/XTRM_PDFValues.h"
#include "jtlib/PDFAccess.h"
#include "private/iXTRM_Failure.h"

namespace {

// The try-getter scheme: false without an element, else the converted
// element in out.
template <typename T, typename Convert>
bool TryGet(const XTRM_PDFArray& array, uint32_t index, T& out, Convert convert)
{
    PDFValue value{};
    if (!array.Lookup(index, value)) {
        return false;
    }
    // Assigned only after the lookup and the conversion succeed, so the caller's earlier value in
    // out survives an absent element and can serve as a default.
    out = convert(value);
    return true;
}

}  // namespace

XTRM_PDFArray::XTRM_PDFArray(PDFHandle handle) : m_handle(handle) {}

XTRM_PDFArray::XTRM_PDFArray(const XTRM_PDFArray& other) = default;

XTRM_PDFArray& XTRM_PDFArray::operator=(const XTRM_PDFArray& other)
{
    if (this != &other) {
        m_handle = other.m_handle;
    }
    return *this;
}

XTRM_PDFArray::~XTRM_PDFArray() = default;

bool XTRM_PDFArray::Lookup(uint32_t index, PDFValue& value) const
{
    int32_t found = 0;
    // A zero result means that the access itself failed. Whether the element exists is reported
    // separately in found.
    if (PDFGetFromArray(m_handle, index, &found, &value) == 0) {
        RWWString number = iXTRM_Failure::Number(index);
        iXTRM_Failure::Throw(L"XTRM_PDFArray", __LINE__, XTRM_MSG_NO_ARRAY_ELEMENT,
                             L"Error retrieving element at index " + number + L" from PDF array.", {number});
    }
    return found != 0;
}

// Tells only whether an element exists, not its type, and still throws if the access fails.
bool XTRM_PDFArray::Has(uint32_t index) const
{
    PDFValue scratch{};
    return Lookup(index, scratch);
}

// For elements that must exist: an absent index becomes an exception here instead of false.
PDFValue XTRM_PDFArray::GetValue(uint32_t index) const
{
    PDFValue value{};
    if (!Lookup(index, value)) {
        RWWString number = iXTRM_Failure::Number(index);
        iXTRM_Failure::Throw(L"XTRM_PDFArray", __LINE__, XTRM_MSG_NO_ARRAY_ELEMENT,
                             L"Index " + number + L" not in PDF array.", {number});
    }
    return value;
}

bool XTRM_PDFArray::GetBool(uint32_t index, bool& out) const { return TryGet(*this, index, out, XTRM_PDFValueToBool); }

bool XTRM_PDFArray::GetInt(uint32_t index, int32_t& out) const { return TryGet(*this, index, out, XTRM_PDFValueToInt); }

bool XTRM_PDFArray::GetFloat(uint32_t index, float& out) const
{
    return TryGet(*this, index, out, XTRM_PDFValueToFloat);
}

bool XTRM_PDFArray::GetString(uint32_t index, RWWString& out) const
{
    return TryGet(*this, index, out, XTRM_PDFValueToString);
}

bool XTRM_PDFArray::GetPath(uint32_t index, RWWString& out) const
{
    return TryGet(*this, index, out, XTRM_PDFValueToPath);
}

bool XTRM_PDFArray::GetNarrowString(uint32_t index, RWCString& out) const
{
    return TryGet(*this, index, out, XTRM_PDFValueToNarrowString);
}

bool XTRM_PDFArray::GetName(uint32_t index, RWCString& out) const
{
    return TryGet(*this, index, out, XTRM_PDFValueToName);
}

bool XTRM_PDFArray::GetArray(uint32_t index, XTRM_PDFArray& out) const
{
    return TryGet(*this, index, out, [](const PDFValue& value) {
        // The type is checked before the handle is taken, since the handle has meaning only for a
        // value of the right type.
        XTRM_CheckPDFValueType(value, pdfArray);
        return XTRM_PDFArray(value.value.handle);
    });
}

// Unlike GetArray, this has no way to report absence, so a missing element throws.
XTRM_PDFDict XTRM_PDFArray::GetDict(uint32_t index) const
{
    PDFValue value = GetValue(index);
    XTRM_CheckPDFValueType(value, pdfDict);
    return XTRM_PDFDict(value.value.handle);
}
