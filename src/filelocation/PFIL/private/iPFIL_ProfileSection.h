#pragma once
// One section of an initialization file, entry by entry: the section is
// read whole on the first Next (the buffer grows by 3072 characters while
// the platform answers that it is too small); each entry has its \uXXXX
// escapes decoded and is split at its first "=" (no "=": all key).
#include <vector>

#include "rwtools/RWWString.h"

class iPFIL_ProfileSection {
public:
    iPFIL_ProfileSection(const wchar_t* fileName, const wchar_t* section);
    iPFIL_ProfileSection(const iPFIL_ProfileSection&) = delete;
    iPFIL_ProfileSection& operator=(const iPFIL_ProfileSection&) = delete;

    // Advances to the next entry; false when there is none.
    bool Next();
    const RWWString& GetKey() const;
    const RWWString& GetValue() const;

private:
    void ReadSection();

    RWWString m_fileName;
    RWWString m_section;
    std::vector<wchar_t> m_buffer;
    bool m_read = false;
    const wchar_t* m_pNext = nullptr;
    RWWString m_key;
    RWWString m_value;
};
