#pragma once
// A few environment variables read with getenv only when the environment
// may have changed since they were last read: a getenv walks every entry
// (about 340 instructions with 45 of them), where the check compares the
// environment's array at once.
//
// The watch keeps the array's address, a copy of its entries' addresses up
// to its null, and for each variable found its entry's index and text.
// While the array and every entry's address are the same and each found
// variable's entry reads the same text, the variables are as they were.
// setenv, putenv and unsetenv each change an entry's address or the
// array's (glibc never frees a text setenv made, so a new value is a new
// address; a variable taken out moves the entries after it), and a text
// given to putenv and changed in place is caught by its variable's text.
// Not seen: a text given to putenv, taken out, freed and given again at the
// same address, or another variable's text rewritten in place into a
// watched one's entry.
//
// A watch is not shared between threads without a lock of its user's.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

class PlatformEnvironmentWatch {
public:
    // The names must outlive the watch (literals).
    PlatformEnvironmentWatch(std::initializer_list<const char*> names);

    // Whether the environment is as it was at the last Read (false before
    // the first one and after Forget): the values it gave still hold.
    bool AsRead() const;
    // Reads every variable with getenv and keeps the environment as it is.
    void Read();
    // What the last Read gave for the variable at the index of its name:
    // null when unset. It points into the environment and holds while
    // AsRead is true.
    const char* Value(size_t index) const { return m_variables[index].value; }
    // Makes AsRead false until the next Read.
    void Forget() { m_marked = false; }

private:
    static constexpr size_t kNoEntry = static_cast<size_t>(-1);

    struct Variable {
        const char* name = nullptr;
        const char* value = nullptr;
        size_t at = kNoEntry;  // its entry's index in the array
        std::string entry;     // "NAME=value" as read
    };

    std::vector<Variable> m_variables;
    char** m_array = nullptr;
    std::vector<char*> m_entries;  // the array's entries and its null
    bool m_marked = false;
};
