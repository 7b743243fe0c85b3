#pragma once
// Shares one heap object among several owners and deletes it when the last
// owner lets go. The count lives in a separate body (count, object),
// so any class can be shared unchanged. The body deletes the object with
// the deleter chosen where the object was adopted, so that copies and the
// last owner need only a declaration of the class, never its definition. Copies of one pointer may be made
// and dropped in different threads at once; one pointer object must not be
// assigned or copied from by two threads at once, and the shared object
// itself is not guarded.
#include <atomic>
#include <cstdint>

#include "COMN/COMN_new.h"

template <typename T>
class COMN_ReferenceCountPointer {
public:
    COMN_ReferenceCountPointer() : m_body(nullptr) {}
    // Takes ownership of the object (which no one else may own); null gives
    // an empty pointer.
    explicit COMN_ReferenceCountPointer(T* object) : m_body(nullptr) { Adopt(object, 305); }
    COMN_ReferenceCountPointer(const COMN_ReferenceCountPointer& other) : m_body(other.m_body) { AddReference(); }
    ~COMN_ReferenceCountPointer() { Release(); }

    COMN_ReferenceCountPointer& operator=(const COMN_ReferenceCountPointer& other)
    {
        if (m_body != other.m_body) {
            Release();
            m_body = other.m_body;
            AddReference();
        }
        return *this;
    }
    // Resets to a new object (null: empty); the pointer's own object stays
    // when it is that very object.
    COMN_ReferenceCountPointer& operator=(T* object)
    {
        if (Get() != object || object == nullptr) {
            Release();
            Adopt(object, 376);
        }
        return *this;
    }

    T* Get() const { return m_body != nullptr ? m_body->object : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }

    void AddReference()
    {
        if (m_body != nullptr) {
            m_body->count.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // Drops this pointer's reference; the last one deletes the body and its
    // object.
    void Release()
    {
        if (m_body == nullptr) {
            return;
        }
        if (m_body->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete m_body;
        }
        m_body = nullptr;
    }

    // Whether this pointer is the object's only owner: no one else can
    // reach the object (nor get a copy of the pointer) while it holds.
    bool IsSoleOwner() const { return m_body != nullptr && m_body->count.load(std::memory_order_acquire) == 1; }

private:
    struct Body {
        explicit Body(T* shared) : count(0), object(shared), destroy(&Delete) {}
        ~Body() { destroy(object); }
        Body(const Body&) = delete;
        Body& operator=(const Body&) = delete;

        std::atomic<int32_t> count;
        T* object;
        void (*destroy)(T*);
    };

    static void Delete(T* object) { delete object; }

    void Adopt(T* object, int line)
    {
        if (object != nullptr) {
            try {
                m_body = new ("COMN_ReferenceCountPointer", line) Body(object);
            } catch (...) {
                delete object;  // it was handed over
                throw;
            }
            AddReference();
        }
    }

    Body* m_body;
};
