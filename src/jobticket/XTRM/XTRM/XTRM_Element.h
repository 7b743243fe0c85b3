#pragma once
// What every element wrapper of a ticket keeps besides its members: its
// source file name, which its reports and allocations carry, and its
// modified flag, set by a read from a record and by every setter, adder and
// clearer (a wrapper whose flag is clear and whose registered keys hold no
// value writes nothing). Its accessors are one step each of the steps here:
// a getter answers the member and reports its precondition ("HasComment()",
// "iIndex < GetNumSheets()") under the wrapper's name at the getter's line
// when it does not hold; a setter, adder or clearer changes the member and
// sets the flag. A wrapper's copy and assignment copy these with the
// members.
#include <cstddef>
#include <vector>

#include "XTRM/XTRM_Owned.h"

// Reports a precondition text under a source file name (ASCII).
void XTRM_ReportPrecondition(const wchar_t* condition, const char* source, int line);

class XTRM_Element {
protected:
    explicit XTRM_Element(const char* source) : m_source(source) {}
    XTRM_Element(const XTRM_Element&) = default;
    XTRM_Element& operator=(const XTRM_Element&) = default;
    ~XTRM_Element() = default;

    // The value, the condition reported when holds is false.
    template <class T>
    T Present(const T& value, bool holds, const wchar_t* condition, int line) const
    {
        if (!holds) {
            XTRM_ReportPrecondition(condition, m_source, line);
        }
        return value;
    }
    // The sub-wrapper; without one null, the condition reported.
    template <class T>
    T* Present(const XTRM_Owned<T>& owned, const wchar_t* condition, int line) const
    {
        return Present(owned.get(), owned != nullptr, condition, line);
    }
    // The element in place; past the list null, the condition reported.
    template <class T>
    T* At(std::vector<T>& list, size_t index, const wchar_t* condition, int line) const
    {
        return index < list.size() ? &list[index] : Past<T>(condition, line);
    }
    template <class T>
    const T* At(const std::vector<T>& list, size_t index, const wchar_t* condition, int line) const
    {
        return index < list.size() ? &list[index] : Past<T>(condition, line);
    }
    // A copy of the element; past the list the empty value, the condition
    // reported.
    template <class T>
    T ValueAt(const std::vector<T>& list, size_t index, const wchar_t* condition, int line) const
    {
        const T* element = At(list, index, condition, line);
        return element != nullptr ? *element : T{};
    }
    // The value under the key in place; without one null, the condition
    // reported.
    template <class Map>
    const typename Map::mapped_type* Find(const Map& map, const typename Map::key_type& key, const wchar_t* condition,
                                          int line) const
    {
        auto found = map.find(key);
        bool held = found != map.end();
        return Present(held ? &found->second : nullptr, held, condition, line);
    }

    // The member takes the value.
    template <class Member, class Value>
    void Change(Member& member, const Value& value)
    {
        member = value;
        m_modified = true;
    }
    template <class T>
    void Append(std::vector<T>& list, const T& value)
    {
        list.push_back(value);
        m_modified = true;
    }
    template <class List>
    void Clear(List& list)
    {
        list.clear();
        m_modified = true;
    }

    const char* m_source;
    bool m_modified = false;

private:
    template <class T>
    T* Past(const wchar_t* condition, int line) const
    {
        XTRM_ReportPrecondition(condition, m_source, line);
        return nullptr;
    }
};
