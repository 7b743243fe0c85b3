#include "LCMN/LCMN_LocaleSaver.h"

#include <clocale>

#include "LCMN/LCMN_CriticalSection.h"
#include "win32/Win32Crt.h"

namespace {

LCMN_CriticalSection& LocaleLock()
{
    static LCMN_CriticalSection lock;
    return lock;
}

// The lock is made during static initialisation, before any thread can race for it.
[[maybe_unused]] LCMN_CriticalSection& g_localeLock = LocaleLock();

}  // namespace

LCMN_LocaleSaver::LCMN_LocaleSaver()
{
    LocaleLock().Enter();
    const wchar_t* current = _wsetlocale(LC_ALL, nullptr);
    m_saved = current != nullptr ? current : L"C";
}

LCMN_LocaleSaver::~LCMN_LocaleSaver()
{
    _wsetlocale(LC_ALL, m_saved.data());
    LocaleLock().Leave();
}

bool LCMN_LocaleSaver::SetLocale(const wchar_t* localeName)
{
    return localeName != nullptr && _wsetlocale(LC_ALL, localeName) != nullptr;
}
