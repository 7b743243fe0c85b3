/*
 * Gathers objects to wait for and waits on their handles in one Win32 call, answering which object
 * ended the wait. The members are held as plain pointers that Clear drops without deleting, so
 * each must stay alive while it is in the collection.
 */
#include "LTHR/LTHR_EventCollection.h"

#include <algorithm>

#include "LTHR/LTHR_Error.h"
#include "win32/Win32Wait.h"

LTHR_EventCollection::LTHR_EventCollection(size_t capacity)
{
    m_objects.reserve(std::min(capacity, kMaximumObjects));
}

void LTHR_EventCollection::Add(LTHR_SynchObject* object)
{
    if (m_objects.size() >= kMaximumObjects) {
        throw LTHR_Error(5);
    }
    if (m_objects.size() == m_objects.capacity()) {
        m_objects.reserve(std::min(m_objects.capacity() + 16, kMaximumObjects));
    }
    m_objects.push_back(object);
}

void LTHR_EventCollection::Clear() { m_objects.clear(); }

DWORD LTHR_EventCollection::waitForOne(LTHR_SynchObject*& object, DWORD milliseconds, bool waitForAll, bool alertable)
{
    std::vector<HANDLE> handles;
    handles.reserve(m_objects.size());
    for (LTHR_SynchObject* member : m_objects) {
        handles.push_back(member->GetHandle());
    }
    DWORD result = WaitForMultipleObjectsEx(static_cast<DWORD>(handles.size()), handles.data(), waitForAll,
                                            milliseconds, alertable);
    object = nullptr;
    DWORD count = static_cast<DWORD>(m_objects.size());
    // The subtraction is unsigned, so a result below the base wraps to a huge number and fails the
    // test. With three members, WAIT_OBJECT_0 + 2 picks the third. WAIT_TIMEOUT and WAIT_FAILED
    // match neither range and are returned unchanged, with a null object.
    if (result - WAIT_OBJECT_0 < count) {
        object = m_objects[result - WAIT_OBJECT_0];
        result = WAIT_OBJECT_0;
    } else if (result - WAIT_ABANDONED_0 < count) {
        object = m_objects[result - WAIT_ABANDONED_0];
        result = WAIT_ABANDONED;
    }
    return result;
}
