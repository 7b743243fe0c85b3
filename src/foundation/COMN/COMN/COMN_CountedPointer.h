#pragma once
// Shares one heap object among several owners, as COMN_ReferenceCountPointer
// does, but with the count kept in the object itself: no separate body, so
// one allocation and 32 bytes of heap less per object. For a class of which
// a task holds very many objects at once. The class keeps the count as a
// member named m_references (a COMN_ReferenceCount, 4 bytes, where its
// padding may take it) and names COMN_CountedPointer<Class> its friend;
// every owner, the last included, needs the class's definition.
//
// A copy of the object is a new object with no owner: its count starts at
// zero, and assigning one object to another leaves each one's count as it
// was. Copies of one pointer may be made and dropped in different threads
// at once; one pointer object must not be assigned or copied from by two
// threads at once, and the shared object itself is not guarded.
#include <atomic>
#include <cstdint>

class COMN_ReferenceCount {
public:
    COMN_ReferenceCount() : m_count(0) {}
    COMN_ReferenceCount(const COMN_ReferenceCount&) : m_count(0) {}
    COMN_ReferenceCount& operator=(const COMN_ReferenceCount&) { return *this; }

    void Add() { m_count.fetch_add(1, std::memory_order_relaxed); }
    // Whether this was the last reference.
    bool Drop() { return m_count.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    int32_t Count() const { return m_count.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> m_count;
};

template <typename T>
class COMN_CountedPointer {
public:
    COMN_CountedPointer() : m_object(nullptr) {}
    // Takes ownership of the object (which no other pointer kind may own);
    // null gives an empty pointer.
    explicit COMN_CountedPointer(T* object) : m_object(object) { AddReference(); }
    COMN_CountedPointer(const COMN_CountedPointer& other) : m_object(other.m_object) { AddReference(); }
    ~COMN_CountedPointer() { Release(); }

    COMN_CountedPointer& operator=(const COMN_CountedPointer& other) { return *this = other.m_object; }
    // Resets to the object (null: empty); the pointer's own object stays
    // when it is that very object.
    COMN_CountedPointer& operator=(T* object)
    {
        if (m_object != object) {
            if (object != nullptr) object->m_references.Add();
            Release();
            m_object = object;
        }
        return *this;
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }

    void AddReference()
    {
        if (m_object != nullptr) m_object->m_references.Add();
    }

    // Drops this pointer's reference; the last one deletes the object.
    void Release()
    {
        T* object = m_object;
        m_object = nullptr;
        if (object != nullptr && object->m_references.Drop()) delete object;
    }

    // Whether this pointer is the object's only owner: no one else can
    // reach the object (nor get a copy of the pointer) while it holds.
    bool IsSoleOwner() const { return m_object != nullptr && m_object->m_references.Count() == 1; }

private:
    T* m_object;
};
