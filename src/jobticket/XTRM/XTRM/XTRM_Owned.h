#pragma once
// An optional sub-wrapper that an element wrapper owns (a sheet's sides, a
// signature's media source): none, or one on the heap that belongs to its
// owner alone. It copies deeply: a copy or an assignment leaves the owner a
// sub-wrapper of its own equal to the other's (assigned into the one it
// has, else a new one) or none, so a wrapper made of such members copies and
// assigns member by member. Assigning a sub-wrapper sets it the same way.
// New sub-wrappers come from the tracked allocation under the owner's
// source file name.
#include <cstddef>
#include <memory>

#include "COMN/COMN_new.h"

template <class Element>
class XTRM_Owned {
public:
    // source: the owner's source file name ("XTRM_Sheet").
    explicit XTRM_Owned(const char* source) : m_source(source) {}
    XTRM_Owned(const XTRM_Owned& other) : m_source(other.m_source) { Take(other.get()); }
    XTRM_Owned& operator=(const XTRM_Owned& other)
    {
        if (this != &other) {
            Take(other.get());
        }
        return *this;
    }
    XTRM_Owned& operator=(const Element& value)
    {
        Take(&value);
        return *this;
    }
    ~XTRM_Owned() = default;

    Element* get() const { return m_element.get(); }
    Element& operator*() const { return *m_element; }
    Element* operator->() const { return m_element.get(); }
    bool operator==(std::nullptr_t) const { return m_element == nullptr; }

    // A sub-wrapper read from the record, when there is a record.
    template <class Record>
    void Read(const Record* record)
    {
        if (record != nullptr) {
            m_element.reset(new (m_source, __LINE__) Element(record));
        }
    }

private:
    // Equal to the value, or none for null.
    void Take(const Element* value)
    {
        if (value == nullptr) {
            m_element.reset();
        } else if (m_element != nullptr) {
            *m_element = *value;
        } else {
            m_element.reset(new (m_source, __LINE__) Element(*value));
        }
    }

    std::unique_ptr<Element> m_element;
    const char* m_source;
};
