#pragma once
// Changes the C run time's locale for a scope: the constructor takes the
// process-wide locale lock and saves the locale, the destructor restores it
// and releases the lock, so that no other thread changes the locale
// through a saver meanwhile.
#include "rwtools/RWWString.h"

class LCMN_LocaleSaver {
public:
    LCMN_LocaleSaver();
    ~LCMN_LocaleSaver();
    LCMN_LocaleSaver(const LCMN_LocaleSaver&) = delete;
    LCMN_LocaleSaver& operator=(const LCMN_LocaleSaver&) = delete;

    // Sets the locale of all categories; false when it is unknown.
    bool SetLocale(const wchar_t* localeName);

private:
    RWWString m_saved;
};
