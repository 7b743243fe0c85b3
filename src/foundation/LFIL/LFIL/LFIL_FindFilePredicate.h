#pragma once
// The test that a recursive search applies to each entry it meets.
#include <functional>

#include "win32/Win32Find.h"

class LFIL_FindFilePredicate {
public:
    virtual ~LFIL_FindFilePredicate() = default;
    // Whether the entry is a result.
    virtual bool Matches(WIN32_FIND_DATAW* entry) = 0;
    // A copy on the heap, owned by the caller.
    virtual LFIL_FindFilePredicate* Clone() const = 0;
    // Whether to descend into folders that Matches rejects.
    virtual bool Recurse() = 0;
};
