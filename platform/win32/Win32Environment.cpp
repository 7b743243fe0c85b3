/*
 * Remembers the process environment as it was when a set of named variables was read, so that a
 * later check can tell whether the values still hold. Read takes the snapshot of the entry
 * pointers and of the watched texts; AsRead compares it with environ. When AsRead returns false,
 * the values need another Read.
 */
#include "win32/Win32Environment.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>

PlatformEnvironmentWatch::PlatformEnvironmentWatch(std::initializer_list<const char*> names)
{
    m_variables.reserve(names.size());
    for (const char* name : names) {
        Variable variable;
        // Only the pointer is kept, so the name must outlive the watch.
        variable.name = name;
        m_variables.push_back(std::move(variable));
    }
}

bool PlatformEnvironmentWatch::AsRead() const
{
    char** const array = environ;
    if (!m_marked || array != m_array) {
        return false;
    }
    if (array == nullptr) {
        return true;
    }
    if (std::memcmp(array, m_entries.data(), m_entries.size() * sizeof(char*)) != 0) {
        return false;
    }
    // Equal pointers do not prove equal text, since an entry can be rewritten in place; the
    // watched ones are compared by content.
    for (const Variable& variable : m_variables) {
        if (variable.at != kNoEntry && std::strcmp(array[variable.at], variable.entry.c_str()) != 0) {
            return false;
        }
    }
    return true;
}

void PlatformEnvironmentWatch::Read()
{
    m_array = environ;
    size_t count = 0;
    while (m_array != nullptr && m_array[count] != nullptr) {
        ++count;
    }
    m_entries.clear();
    if (m_array != nullptr) {
        // The extra element is the closing null, so an entry added at the end shows up as a
        // difference.
        m_entries.assign(m_array, m_array + count + 1);
    }
    // A value found outside the array's entries is read again every time.
    m_marked = true;
    for (Variable& variable : m_variables) {
        variable.value = std::getenv(variable.name);
        variable.at = kNoEntry;
        variable.entry.clear();
        if (variable.value == nullptr) {
            continue;
        }
        const size_t length = std::strlen(variable.name);
        for (size_t i = 0; i < count; ++i) {
            const char* const entry = m_array[i];
            // The '=' test keeps PATH from matching PATHEXT. Comparing addresses picks the very
            // entry getenv used when a name occurs twice.
            if (std::strncmp(entry, variable.name, length) == 0 && entry[length] == '=' &&
                entry + length + 1 == variable.value) {
                variable.at = i;
                variable.entry.assign(entry);
                break;
            }
        }
        if (variable.at == kNoEntry) {
            m_marked = false;
        }
    }
}
