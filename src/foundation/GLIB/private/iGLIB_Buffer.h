#pragma once
// A character buffer of the common library: the first StackSize characters
// live in the object, more come from GLIB_Allocate. A failed allocation
// (when the allocation-failure handler returns instead of throwing) leaves
// the buffer as it was and is answered with false.
#include <cstddef>
#include <cstring>
#include <string>

#include "GLIB/GLIB_Allocate.h"

template <typename Char, size_t StackSize>
class iGLIB_Buffer {
public:
    explicit iGLIB_Buffer(const char* sourceFile) : m_sourceFile(sourceFile) {}
    ~iGLIB_Buffer()
    {
        if (m_data != m_stack) {
            GLIB_Free(m_data, __LINE__, m_sourceFile);
        }
    }
    iGLIB_Buffer(const iGLIB_Buffer&) = delete;
    iGLIB_Buffer& operator=(const iGLIB_Buffer&) = delete;

    Char* Data() { return m_data; }
    size_t Length() const { return m_length; }
    std::basic_string<Char> Text() const { return std::basic_string<Char>(m_data, m_length); }

    // Room for at least capacity characters, grown in steps of step
    // characters; the text so far moves along.
    bool Reserve(size_t capacity, size_t step = 1)
    {
        if (capacity <= m_capacity) {
            return true;
        }
        size_t grown = m_capacity + (capacity - m_capacity + step - 1) / step * step;
        void* memory = GLIB_Allocate(grown * sizeof(Char), __LINE__, m_sourceFile);
        if (memory == nullptr) {
            return false;
        }
        Char* data = static_cast<Char*>(memory);
        std::memcpy(data, m_data, m_length * sizeof(Char));
        if (m_data != m_stack) {
            GLIB_Free(m_data, __LINE__, m_sourceFile);
        }
        m_data = data;
        m_capacity = grown;
        return true;
    }

    bool Append(const Char* text, size_t count, size_t step = 1)
    {
        if (!Reserve(m_length + count, step)) {
            return false;
        }
        std::memcpy(m_data + m_length, text, count * sizeof(Char));
        m_length += count;
        return true;
    }

    bool Append(Char c, size_t step = 1) { return Append(&c, 1, step); }

private:
    const char* m_sourceFile;
    Char m_stack[StackSize];
    Char* m_data = m_stack;
    size_t m_capacity = StackSize;
    size_t m_length = 0;
};
