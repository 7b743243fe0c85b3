#pragma once
// A wait set: at most 64 objects (not owned), waited for together. When
// several are signalled the one added first wins, so the order of Add
// decides priority.
#include <cstddef>
#include <vector>

#include "LTHR/LTHR_SynchObject.h"

class LTHR_EventCollection {
public:
    static constexpr size_t kMaximumObjects = 64;

    // Reserves room for min(capacity, 64) objects.
    explicit LTHR_EventCollection(size_t capacity);

    // Throws LTHR_Error 5 when 64 objects are there already.
    void Add(LTHR_SynchObject* object);
    void Clear();
    size_t Count() const { return m_objects.size(); }
    size_t Capacity() const { return m_objects.capacity(); }

    // WAIT_OBJECT_0 with the signalled object, WAIT_ABANDONED with the
    // abandoned one, or WAIT_TIMEOUT, WAIT_IO_COMPLETION or WAIT_FAILED
    // with a null object.
    DWORD waitForOne(LTHR_SynchObject*& object, DWORD milliseconds, bool waitForAll, bool alertable);

private:
    std::vector<LTHR_SynchObject*> m_objects;
};
