/*
 * Holds extension entries whose value is a PDF array of like elements: text, paths, names or
 * numbers. The template keeps the elements in a vector that grows on demand, and its Read
 * parameter picks the XTRM_PDFArray getter for one element. Reading goes through ReadElement,
 * Element and ElementToSet give access to single elements, and the derived classes turn what
 * ElementToWrite returns into a CValue. Size, rect and matrix are float arrays with a fixed
 * meaning for each index.
 */
#include "XTRM/XTRM_ExtensionList.h"

#include "COMN/COMN_BadAllocException.h"
#include "XTRM/XTRM_Matrix.h"
#include "diag/DIAG_Assert.h"
#include "private/iXTRM_Failure.h"
#include "private/iXTRM_SlotWriters.h"
#include "win32/Win32CodePage.h"

namespace {

const wchar_t kWideFile[] = L"XTRM_ExtensionList";

}  // namespace

template <typename T, bool (XTRM_PDFArray::*Read)(uint32_t, T&) const>
XTRM_ExtensionList<T, Read>::XTRM_ExtensionList() = default;

template <typename T, bool (XTRM_PDFArray::*Read)(uint32_t, T&) const>
XTRM_ExtensionList<T, Read>::~XTRM_ExtensionList() = default;

// Gives the list numElements value-initialized elements straight away. They do not make a value by
// themselves, as nothing here sets the has-value flag.
template <typename T, bool (XTRM_PDFArray::*Read)(uint32_t, T&) const>
void XTRM_ExtensionList<T, Read>::Register(XTRM_ExtensionData& registry, const char* key, uint32_t numElements)
{
    XTRM_ExtensionArray::Register(registry, key, numElements, false);
    m_default = T{};
    m_value.assign(numElements, T{});
}

template <typename T, bool (XTRM_PDFArray::*Read)(uint32_t, T&) const>
void XTRM_ExtensionList<T, Read>::Register(XTRM_ExtensionData& registry, const char* key, uint32_t numElements,
                                           const T& defaultValue)
{
    XTRM_ExtensionArray::Register(registry, key, numElements, true);
    m_default = defaultValue;
    // The default is not spread over the elements: Element returns m_default itself for as long as
    // HasValue is false.
    m_value.assign(numElements, T{});
}

template <typename T, bool (XTRM_PDFArray::*Read)(uint32_t, T&) const>
uint32_t XTRM_ExtensionList<T, Read>::GetCount() const
{
    return static_cast<uint32_t>(m_value.size());
}

// Grows the list to reach the index: reading index 4 into a list of 2 makes it 5 long. The
// getter's result is not looked at, so the element exists whether or not it could be read.
template <typename T, bool (XTRM_PDFArray::*Read)(uint32_t, T&) const>
void XTRM_ExtensionList<T, Read>::ReadElement(const XTRM_PDFArray& array, uint32_t index)
{
    if (index >= m_value.size()) {
        m_value.resize(static_cast<size_t>(index) + 1);
    }
    (array.*Read)(index, m_value[index]);
}

// Elements and default are taken over only when CopyArrayState returns true; otherwise this list
// keeps its own.
template <typename T, bool (XTRM_PDFArray::*Read)(uint32_t, T&) const>
void XTRM_ExtensionList<T, Read>::CopyFrom(const XTRM_ExtensionEntry& other)
{
    const auto& same = SameClass<XTRM_ExtensionList>(other);
    if (!CopyArrayState(same)) {
        return;
    }
    m_value = same.m_value;
    m_default = same.m_default;
}

// Without a value the index plays no part and the default is returned for whatever index is asked.
// With a value, an index past the end is reported and also gets the default, so the reference is
// valid in both cases.
template <typename T, bool (XTRM_PDFArray::*Read)(uint32_t, T&) const>
const T& XTRM_ExtensionList<T, Read>::Element(uint32_t index) const
{
    if (!HasValue()) {
        if (!HasDefaultValue()) {
            DIAG_OnAssertFailure(L"HasDefaultValue()", nullptr, kWideFile, __LINE__);
        }
        return m_default;
    }
    if (index >= m_value.size()) {
        DIAG_OnAssertFailure(L"index < m_value.size()", nullptr, kWideFile, __LINE__);
        return m_default;
    }
    return m_value[index];
}

// Marks the list as having a value before the caller has assigned anything, so call it only to
// write. The reference points into the vector, and a later call that grows the vector can
// invalidate it.
template <typename T, bool (XTRM_PDFArray::*Read)(uint32_t, T&) const>
T& XTRM_ExtensionList<T, Read>::ElementToSet(uint32_t index)
{
    if (index >= m_value.size()) {
        m_value.resize(static_cast<size_t>(index) + 1);
    }
    SetHasValue(true);
    return m_value[index];
}

// Null tells the WriteElement methods to leave their slot untouched.
template <typename T, bool (XTRM_PDFArray::*Read)(uint32_t, T&) const>
const T* XTRM_ExtensionList<T, Read>::ElementToWrite(uint32_t index) const
{
    if (index >= m_value.size()) {
        DIAG_OnPreconditionFailure(L"index < m_value.size()", nullptr, kWideFile, __LINE__);
        return nullptr;
    }
    return &m_value[index];
}

// The member bodies are in this .cpp, so a further pair of type and getter needs its own line here
// to link. Text and paths share RWWString and differ just in the getter.
template class XTRM_ExtensionList<RWWString, &XTRM_PDFArray::GetString>;
template class XTRM_ExtensionList<float, &XTRM_PDFArray::GetFloat>;
template class XTRM_ExtensionList<int32_t, &XTRM_PDFArray::GetInt>;
template class XTRM_ExtensionList<RWCString, &XTRM_PDFArray::GetName>;
template class XTRM_ExtensionList<RWWString, &XTRM_PDFArray::GetPath>;

void XTRM_ExtensionStringArray::Register(XTRM_ExtensionData& registry, const char* key)
{
    XTRM_ExtensionList::Register(registry, key, 0);
}

void XTRM_ExtensionStringArray::Register(XTRM_ExtensionData& registry, const char* key, uint32_t numElements)
{
    XTRM_ExtensionList::Register(registry, key, numElements);
}

// Adds behind the elements that Register made: after a Register with 3 elements the first appended
// value gets index 3.
void XTRM_ExtensionStringArray::AppendValue(const RWWString& value)
{
    m_value.push_back(value);
    SetHasValue(true);
}

void XTRM_ExtensionStringArray::ClearValues() { m_value.clear(); }

void XTRM_ExtensionStringArray::WriteElement(CValue& value, uint32_t index) const
{
    if (const RWWString* element = ElementToWrite(index)) {
        iXTRM_WriteText(value, *element);
    }
}

template <typename T, bool (XTRM_PDFArray::*Read)(uint32_t, T&) const>
void XTRM_ExtensionNumberList<T, Read>::WriteElement(CValue& value, uint32_t index) const
{
    if (const T* element = this->ElementToWrite(index)) {
        iXTRM_WriteNumber(value, *element);
    }
}

template class XTRM_ExtensionNumberList<float, &XTRM_PDFArray::GetFloat>;
template class XTRM_ExtensionNumberList<int32_t, &XTRM_PDFArray::GetInt>;

void XTRM_ExtensionNameArray::Register(XTRM_ExtensionData& registry, const char* key)
{
    XTRM_ExtensionList::Register(registry, key, 0);
}

void XTRM_ExtensionNameArray::WriteElement(CValue& value, uint32_t index) const
{
    const RWCString* element = ElementToWrite(index);
    if (element == nullptr) {
        return;
    }
    try {
        // The length stored is that of the name; the terminating zero bytes of the copy are not
        // counted.
        iXTRM_SetStringSlot(value, kPDFName, iXTRM_DoubleNulCopy(element->data(), element->length()),
                            static_cast<int32_t>(element->length()));
    } catch (const COMN_BadAllocException& e) {
        iXTRM_Failure::LogError(kWideFile, __LINE__,
                                RWWString(L"caught exception, COMN_BadAllocException ex: ") +
                                    RWWString(PlatformUtf8ToWide(e.what())));
        throw;
    }
}

void XTRM_ExtensionPathArray::Register(XTRM_ExtensionData& registry, const char* key, uint32_t numElements)
{
    XTRM_ExtensionList::Register(registry, key, numElements);
}

void XTRM_ExtensionPathArray::WriteElement(CValue& value, uint32_t index) const
{
    if (const RWWString* element = ElementToWrite(index)) {
        iXTRM_WritePath(value, *element);
    }
}

void XTRM_ExtensionSize::Register(XTRM_ExtensionData& registry, const char* key)
{
    XTRM_ExtensionFloatArray::Register(registry, key, 2);
}

void XTRM_ExtensionSize::Register(XTRM_ExtensionData& registry, const char* key, float defaultValue)
{
    XTRM_ExtensionFloatArray::Register(registry, key, 2, defaultValue);
}

// Index 0 is the width and index 1 the height, both stored as float.
void XTRM_ExtensionSize::SetValue(const Size& size)
{
    SetElement(0) = static_cast<float>(size.width);
    SetElement(1) = static_cast<float>(size.height);
}

void XTRM_ExtensionRect::Register(XTRM_ExtensionData& registry, const char* key)
{
    XTRM_ExtensionFloatArray::Register(registry, key, 4);
}

void XTRM_ExtensionRect::Register(XTRM_ExtensionData& registry, const char* key, float defaultValue)
{
    XTRM_ExtensionFloatArray::Register(registry, key, 4, defaultValue);
}

Rect XTRM_ExtensionRect::GetValue() const
{
    Rect rect;
    rect.first = {GetElement(0), GetElement(1)};
    rect.second = {GetElement(2), GetElement(3)};
    return rect;
}

void XTRM_ExtensionDimensions::Register(XTRM_ExtensionData& registry, const char* key)
{
    XTRM_ExtensionFloatArray::Register(registry, key, 4, 0.0F);
}

void XTRM_ExtensionMatrix::Register(XTRM_ExtensionData& registry, const char* key)
{
    XTRM_ExtensionFloatArray::Register(registry, key, 6);
}

// The index order used here must match GetValue, which hands the elements to the constructor in
// the same order.
void XTRM_ExtensionMatrix::SetValue(const XTRM_Matrix& matrix)
{
    const double values[6] = {matrix.GetA(), matrix.GetB(),  matrix.GetC(),
                              matrix.GetD(), matrix.GetTx(), matrix.GetTy()};
    for (uint32_t i = 0; i < 6; ++i) {
        SetElement(i) = static_cast<float>(values[i]);
    }
}

// With neither a value nor a default the failure is reported here and the result is the all-zero
// matrix, not the identity.
XTRM_Matrix XTRM_ExtensionMatrix::GetValue() const
{
    if (!HasValue() && !HasDefaultValue()) {
        DIAG_OnAssertFailure(L"HasDefaultValue()", nullptr, kWideFile, __LINE__);
        return XTRM_Matrix(0, 0, 0, 0, 0, 0);
    }
    return XTRM_Matrix(GetElement(0), GetElement(1), GetElement(2), GetElement(3), GetElement(4), GetElement(5));
}
