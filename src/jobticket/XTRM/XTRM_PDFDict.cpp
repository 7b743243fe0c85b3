/*
 * Reads typed values from a PDF dictionary through its handle. Lookup does the access, and
 * GetValue turns a missing key into an exception, so the typed getters built on it need no result
 * flag. Callers with an optional key should ask Has first. Values that are arrays, dictionaries or
 * streams go through GetChecked, which checks the type before the handle is used.
 */
#include "XTRM/XTRM_PDFDict.h"

#include "XTRM/XTRM_PDFArray.h"
#include "XTRM/XTRM_PDFValues.h"
#include "jtlib/PDFAccess.h"
#include "private/iXTRM_Failure.h"

namespace {

// Used for error messages; a null key is replaced so that building the message cannot read through
// a null pointer.
RWWString Key(const char* key)
{
    return RWWString(key ? key : "", RWWString::ascii);
}

}  // namespace

XTRM_PDFDict::XTRM_PDFDict() : m_handle{0, 0} {}

XTRM_PDFDict::XTRM_PDFDict(PDFHandle handle) : m_handle(handle) {}

XTRM_PDFDict::XTRM_PDFDict(const XTRM_PDFDict& other) = default;

XTRM_PDFDict& XTRM_PDFDict::operator=(const XTRM_PDFDict& other)
{
    if (this != &other) {
        m_handle = other.m_handle;
    }
    return *this;
}

XTRM_PDFDict::~XTRM_PDFDict() = default;

// Matches the default constructor, which sets both parts to zero. A handle with document 0 and
// object 5 does not count as null.
bool XTRM_PDFDict::IsNull() const
{
    return m_handle.document == 0 && m_handle.object == 0;
}

bool XTRM_PDFDict::Lookup(const char* key, PDFValue& value) const
{
    int32_t found = 0;
    // A zero result is a failed access and throws, while a key that is simply absent leaves found
    // at 0 and returns false.
    if (PDFLookupInDict(m_handle, key, &found, &value) == 0) {
        iXTRM_Failure::Throw(L"XTRM_PDFDict", __LINE__, XTRM_MSG_KEY_LOOKUP_FAILED,
                             L"Error looking up the key '" + Key(key) + L"' from PDF dictionary.", {Key(key)});
    }
    return found != 0;
}

bool XTRM_PDFDict::Has(const char* key) const
{
    PDFValue scratch{};
    return Lookup(key, scratch);
}

PDFValue XTRM_PDFDict::GetValue(const char* key) const
{
    PDFValue value{};
    if (!Lookup(key, value)) {
        iXTRM_Failure::Throw(L"XTRM_PDFDict", __LINE__, XTRM_MSG_KEY_MISSING,
                             L"An expected job ticket extension, '" + Key(key) + L"', is missing.", {Key(key)});
    }
    return value;
}

// Throws for a missing key instead of returning a type that stands for absence.
XTRM_PDFValueType XTRM_PDFDict::GetType(const char* key) const
{
    return static_cast<XTRM_PDFValueType>(GetValue(key).type);
}

// Order matters: the missing-key error comes first, and the type check then looks at a value that
// is known to exist.
PDFValue XTRM_PDFDict::GetChecked(const char* key, XTRM_PDFValueType expected) const
{
    PDFValue value = GetValue(key);
    XTRM_CheckPDFValueType(value, expected);
    return value;
}

bool XTRM_PDFDict::GetBool(const char* key) const { return XTRM_PDFValueToBool(GetValue(key)); }

int32_t XTRM_PDFDict::GetInt(const char* key) const { return XTRM_PDFValueToInt(GetValue(key)); }

float XTRM_PDFDict::GetFloat(const char* key) const { return XTRM_PDFValueToFloat(GetValue(key)); }

RWWString XTRM_PDFDict::GetString(const char* key) const { return XTRM_PDFValueToString(GetValue(key)); }

RWWString XTRM_PDFDict::GetPath(const char* key) const { return XTRM_PDFValueToPath(GetValue(key)); }

RWCString XTRM_PDFDict::GetNarrowString(const char* key) const
{
    return XTRM_PDFValueToNarrowString(GetValue(key));
}

RWCString XTRM_PDFDict::GetName(const char* key) const { return XTRM_PDFValueToName(GetValue(key)); }

XTRM_PDFArray XTRM_PDFDict::GetArray(const char* key) const
{
    return XTRM_PDFArray(GetChecked(key, pdfArray).value.handle);
}

XTRM_PDFDict XTRM_PDFDict::GetDict(const char* key) const
{
    return XTRM_PDFDict(GetChecked(key, pdfDict).value.handle);
}

PDFHandle XTRM_PDFDict::GetStream(const char* key) const
{
    return GetChecked(key, pdfStream).value.handle;
}

// Appends to keys without clearing it, so earlier contents stay. If the enumeration fails, keys
// may already hold some names when the exception is thrown.
void XTRM_PDFDict::GetKeys(std::vector<RWCString>& keys) const
{
    // The lambda captures nothing so that it can be passed as a plain function pointer; the vector
    // travels through the client argument instead.
    auto append = [](const char* key, PDFValue*, void* client) -> int32_t {
        static_cast<std::vector<RWCString>*>(client)->push_back(RWCString(key));
        return 1;
    };
    if (PDFEnumerateDict(m_handle, append, &keys) == 0) {
        iXTRM_Failure::Throw(L"XTRM_PDFDict", __LINE__, XTRM_MSG_KEY_LIST_FAILED,
                             L"Error retrieving key list from the PDF dictionary'");
    }
}
