/*
 * Numbers objects while they are stored and finds them by number while they are read back. Scope
 * objects on the stack give each thread one table of each kind: the outermost scope creates and
 * deletes it, nested ones share it. Scopes must therefore end in reverse order of their creation.
 */
#include "rwtools/RWStoreTable.h"

#include <cstddef>

namespace {

thread_local RWStoreTable* t_storeTable = nullptr;
thread_local RWReadTable* t_readTable = nullptr;

// The thread's table of the kind, made by the outermost scope.
template <typename Table>
Table* Enter(Table*& current, bool& owner)
{
    owner = current == nullptr;
    if (owner) {
        current = new Table();
    }
    return current;
}

template <typename Table>
void Leave(Table*& current, bool owner)
{
    if (owner) {
        delete current;
        current = nullptr;
    }
}

}  // namespace

bool RWStoreTable::add(const void* object, int& objectNumber)
{
    // The number is the count before insertion, so new objects get 0, 1, 2; a known object keeps
    // its number and the answer is false.
    auto inserted = m_numbers.emplace(object, static_cast<int>(m_numbers.size()));
    objectNumber = inserted.first->second;
    return inserted.second;
}

// Numbers also run from 0, so objects must be appended in the order in which add first met them.
int RWReadTable::append(void* object)
{
    m_objects.push_back(object);
    return static_cast<int>(m_objects.size()) - 1;
}

void* RWReadTable::find(int objectNumber) const
{
    if (objectNumber < 0 || static_cast<size_t>(objectNumber) >= m_objects.size()) {
        return nullptr;
    }
    return m_objects[static_cast<size_t>(objectNumber)];
}

RWUseStoreTable::RWUseStoreTable() { m_table = Enter(t_storeTable, m_owner); }

RWUseStoreTable::~RWUseStoreTable() { Leave(t_storeTable, m_owner); }

RWUseReadTable::RWUseReadTable() { m_table = Enter(t_readTable, m_owner); }

RWUseReadTable::~RWUseReadTable() { Leave(t_readTable, m_owner); }
