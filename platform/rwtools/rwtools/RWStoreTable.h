#pragma once
// The object tables of the persistence scheme. While a scope object lives
// on a thread, the objects written to (or read from) a stream are numbered
// in order from 0, so that a second reference to an object is stored as
// "@" and its number instead of the object again. Scopes nest: an inner
// scope uses the table of the outermost one.
#include <unordered_map>
#include <vector>

class RWStoreTable {
public:
    // True when the object is new to the table (it takes the next number);
    // false when it is there already. Either way its number is stored.
    bool add(const void* object, int& objectNumber);

private:
    std::unordered_map<const void*, int> m_numbers;
};

class RWReadTable {
public:
    // Appends the object and answers its number.
    int append(void* object);
    // The object of that number, or null.
    void* find(int objectNumber) const;

private:
    std::vector<void*> m_objects;
};

class RWUseStoreTable {
public:
    RWUseStoreTable();
    ~RWUseStoreTable();
    RWUseStoreTable(const RWUseStoreTable&) = delete;
    RWUseStoreTable& operator=(const RWUseStoreTable&) = delete;
    RWStoreTable& table() { return *m_table; }

private:
    RWStoreTable* m_table = nullptr;
    bool m_owner = false;
};

class RWUseReadTable {
public:
    RWUseReadTable();
    ~RWUseReadTable();
    RWUseReadTable(const RWUseReadTable&) = delete;
    RWUseReadTable& operator=(const RWUseReadTable&) = delete;
    RWReadTable& table() { return *m_table; }

private:
    RWReadTable* m_table = nullptr;
    bool m_owner = false;
};
