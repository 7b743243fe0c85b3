#pragma once
// A number setting of the configuration's section (see
// CNFG_ConfigParamAccess::GetValue) for callers that ask often: it is read
// on the first Get and again only after the registry store changed (any
// process's write moves the store's change mark), so an unchanged store
// costs a memory read instead of registry transactions. Section, name and
// description are not copied: they must live as long as the object
// (literals). Safe to share between threads.
#include <mutex>
#include <string>

#include "win32/Win32Types.h"

class CNFG_WatchedNumber {
public:
    CNFG_WatchedNumber(const wchar_t* section, const wchar_t* name, DWORD defaultNumber, const wchar_t* description);

    // The value as the store holds it now; throws as GetValue does.
    DWORD Get();

private:
    const wchar_t* m_section;
    const wchar_t* m_name;
    DWORD m_default;
    const wchar_t* m_description;
    std::mutex m_mutex;
    std::string m_mark;  // empty: not read since the last change
    DWORD m_value = 0;
};
