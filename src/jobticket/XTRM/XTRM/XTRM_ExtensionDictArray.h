#pragma once
// An array entry whose elements are typed dictionaries, owned by the array.
// New elements are copies of the array's template (kCopiesTemplate) or
// default-constructed. An element read from the ticket keeps the conversion
// of its sub-dictionary and is written over a copy of it, so its
// unregistered keys stay; an element written as part of the array never
// gets its class's Type name added. Growing the array does not give it a
// value: an array only grown is not written.
#include <cstdint>
#include <memory>
#include <vector>

#include "COMN/COMN_new.h"
#include "XTRM/XTRM_ExtensionArray.h"
#include "XTRM/XTRM_PDFArray.h"
#include "XTRM/XTRM_PDFDict.h"
#include "diag/DIAG_Assert.h"

template <class Element, bool kCopiesTemplate>
class XTRM_ExtensionDictArray : public XTRM_ExtensionArray {
public:
    XTRM_ExtensionDictArray() = default;
    ~XTRM_ExtensionDictArray() override { Clear(); }

    // Any number of elements unless numElements is given; sets the size to
    // it and the template back to a fresh element.
    void Register(XTRM_ExtensionData& registry, const char* key, uint32_t numElements = 0)
    {
        XTRM_ExtensionArray::Register(registry, key, numElements, false);
        m_template.CopyFrom(Element());
        SetSize(numElements);
    }

    uint32_t GetCount() const override { return static_cast<uint32_t>(m_elements.size()); }

    // Deletes the elements past n, or appends new ones up to n.
    void SetSize(uint32_t n)
    {
        if (n < m_elements.size()) {
            m_elements.resize(n);
            return;
        }
        m_elements.reserve(n);
        while (m_elements.size() < n) {
            std::unique_ptr<Element> element(new (kSourceFile, __LINE__) Element());
            if (kCopiesTemplate) {
                element->CopyFrom(m_template);
            }
            m_elements.push_back(std::move(element));
        }
    }
    void Clear() { SetSize(0); }

    // Element index; past the end reported, answering an empty element
    // that belongs to no index.
    Element& GetElement(uint32_t index) { return *Checked(index); }
    const Element& GetElement(uint32_t index) const { return *Checked(index); }

    Element& Template()
    {
        static_assert(kCopiesTemplate, "this array makes its elements without a template");
        return m_template;
    }

    // Value state, every element and the template of an array of the same
    // class.
    void CopyFrom(const XTRM_ExtensionEntry& other) override
    {
        const auto& same = SameClass<XTRM_ExtensionDictArray>(other);
        if (!CopyArrayState(same)) {
            return;
        }
        Clear();
        SetSize(same.GetCount());
        for (uint32_t i = 0; i < GetCount(); ++i) {
            m_elements[i]->CopyFrom(*same.m_elements[i]);
        }
        m_template.CopyFrom(same.m_template);
    }

    // Empties the array first, also when the owner lacks the key.
    void ReadFromDict(PDFHandle dict) override
    {
        Clear();
        XTRM_ExtensionArray::ReadFromDict(dict);
    }

    // Grows the array to the index when needed (new elements as SetSize
    // makes them) and reads that element; a missing element or one that is
    // not a dictionary throws and leaves the array's value flag as it was.
    void ReadElement(const XTRM_PDFArray& array, uint32_t index) override
    {
        PDFHandle sub = array.GetDict(index).GetHandle();
        if (index >= GetCount()) {
            SetSize(index + 1);
        }
        m_elements[index]->ReadContents(sub);
        SetHasValue(true);
    }

    // Element index over what its slot held; past the end reported, the
    // slot left as it was.
    void WriteElement(CValue& value, uint32_t index) const override
    {
        Element* element = Checked(index);
        if (element != m_spare.get()) {
            element->WriteContents(value);
        }
    }

private:
    static constexpr const char* kSourceFile = "XTRM_ExtensionDictArray";

    Element* Checked(uint32_t index) const
    {
        if (index >= m_elements.size()) {
            DIAG_OnPreconditionFailure(L"index < GetCount()", nullptr, L"XTRM_ExtensionDictArray", __LINE__);
            m_spare = std::make_unique<Element>();
            return m_spare.get();
        }
        return m_elements[index].get();
    }

    std::vector<std::unique_ptr<Element>> m_elements;
    Element m_template;
    mutable std::unique_ptr<Element> m_spare;
};
