#include "CNFG/CNFG_WatchedNumber.h"

#include "CNFG/CNFG_ConfigParamAccess.h"
#include "registry/Registry.h"

CNFG_WatchedNumber::CNFG_WatchedNumber(const wchar_t* section, const wchar_t* name, DWORD defaultNumber,
                                       const wchar_t* description)
    : m_section(section), m_name(name), m_default(defaultNumber), m_description(description)
{
}

DWORD CNFG_WatchedNumber::Get()
{
    // The mark is taken before the read: a change in between makes the next
    // call read again, never keeps an old value. A read that writes the
    // value's comment moves the mark itself, so the second call reads once
    // more and the value is kept from then on.
    std::string mark;
    const bool marked = PlatformRegQueryStoreChangeMark(mark) == ERROR_SUCCESS && !mark.empty();
    std::lock_guard<std::mutex> guard(m_mutex);
    if (marked && mark == m_mark) {
        return m_value;
    }
    CNFG_ConfigParamAccess access;
    DWORD value = m_default;
    access.GetValue(m_section, m_name, value, m_default, m_description);
    m_value = value;
    m_mark = marked ? mark : std::string();
    return value;
}
