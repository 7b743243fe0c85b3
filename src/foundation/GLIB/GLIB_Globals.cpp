/*
 * Keeps the library's one settings record, the mutex that guards it and the count of references
 * that holds both alive. The first reference makes them and the last one deletes them; one extra
 * reference is given back only at exit. Getters copy a setting out under the mutex, while setters
 * store under it and then announce the new settings to the attached observers. When no record can
 * be made, getters answer the defaults and changes are dropped.
 */
#include "GLIB/GLIB_Globals.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <new>

#include "GLIB/GLIB_Allocate.h"
#include "GLIB/GLIB_GlobalsMessage.h"
#include "GLIB/GLIB_MessageTarget.h"
#include "GLIB/GLIB_Output.h"
#include "private/iGLIB_GlobalsLock.h"
#include "private/iGLIB_GlobalsMutexWin32.h"

namespace {

// Guards the reference count and the making and deleting of the record and
// its mutex. Re-entrant, because deleting the record may run code that uses
// the library; never destroyed, because references are given back during
// static destruction.
std::recursive_mutex& LifetimeLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

iGLIB_GlobalsMutex* g_mutex = nullptr;
GLIB_Globals* g_globals = nullptr;
int g_references = 0;
// Set once and never cleared, so the extra reference is taken a single time in the program's life.
bool g_keptAlive = false;
bool g_making = false;

void ReleaseKeepAlive() { GLIB_ReleaseGlobals(); }

// This unit's own reference, from static initialisation until exit.
iGLIB_GlobalsReference g_reference;

// Runs f on the settings under the globals' mutex, with the defaults
// standing in when the record could not be made.
template <typename F>
auto WithSettings(F f)
{
    // The result is returned by value, so the copy is finished before the lock is given up.
    iGLIB_GlobalsLock lock;
    GLIB_GlobalsSettings fallback;
    return f(lock.Settings() ? *lock.Settings() : fallback);
}

// Stores a change and announces it, both under the mutex.
template <typename F>
void Change(F f)
{
    // The announcement takes the same mutex again while it is held here, so iGLIB_GlobalsMutex
    // must be re-entrant.
    iGLIB_GlobalsLock lock;
    if (lock.Settings()) {
        f(*lock.Settings());
        GLIB_NotifyGlobalsObservers();
    }
}

// Installs a handler (the default for null) and answers the one before.
template <typename Handler>
Handler Replace(Handler GLIB_GlobalsSettings::*slot, Handler handler, Handler standard)
{
    // Starts as the default so that the answer is usable even when there is no record to change.
    Handler previous = standard;
    Change([&](GLIB_GlobalsSettings& s) {
        previous = s.*slot;
        s.*slot = handler ? handler : standard;
    });
    return previous;
}

}  // namespace

GLIB_GlobalsSettings::GLIB_GlobalsSettings()
    : messageTextCallback(GLIB_DefaultMessageText),
      allocFailureHandler(GLIB_DefaultAllocFailureHandler),
      outputHandler(GLIB_ConsoleOutputHandler)
{
}

GLIB_Globals* GLIB_Globals::Instance()
{
    std::lock_guard<std::recursive_mutex> guard(LifetimeLock());
    // While the record is being made, a failing allocation inside it must
    // not try to make another one.
    if (g_globals == nullptr && !g_making) {
        // An allocation that fails while the flag is set finds no record, so it reads the default
        // settings, whose handler throws. The catch below turns that into a null record, and a
        // later call tries again.
        g_making = true;
        try {
            g_globals = new (std::nothrow) GLIB_Globals;
        } catch (...) {
            g_globals = nullptr;
        }
        g_making = false;
    }
    return g_globals;
}

// Asks for the record first, which makes it if needed. Without a mutex nothing is locked. Both
// ends read g_mutex, so a reference must be held for as long as the lock lives.
iGLIB_GlobalsLock::iGLIB_GlobalsLock() : m_globals(GLIB_Globals::Instance())
{
    if (g_mutex) {
        g_mutex->Lock();
    }
}

iGLIB_GlobalsLock::~iGLIB_GlobalsLock()
{
    if (g_mutex) {
        g_mutex->Unlock();
    }
}

void GLIB_AcquireGlobals()
{
    std::lock_guard<std::recursive_mutex> guard(LifetimeLock());
    // Only the step from 0 to 1 makes anything. On the very first call the extra reference raises
    // the count to 2, so giving back the caller's own leaves 1 and the record stays until exit. A
    // record made again after that goes with its last holder.
    if (g_references++ != 0) {
        return;
    }
    g_mutex = new (std::nothrow) iGLIB_GlobalsMutexWin32;
    if (!g_keptAlive) {
        g_keptAlive = true;
        ++g_references;
        std::atexit(ReleaseKeepAlive);
    }
    GLIB_Globals::Instance();
}

void GLIB_ReleaseGlobals()
{
    std::lock_guard<std::recursive_mutex> guard(LifetimeLock());
    // A release at count 0 is ignored, which keeps the count from going below zero.
    if (g_references == 0 || --g_references != 0) {
        return;
    }
    // Unhook first: whatever the deletion runs that takes a reference
    // again gets a record of its own.
    GLIB_Globals* globals = g_globals;
    iGLIB_GlobalsMutex* mutex = g_mutex;
    g_globals = nullptr;
    g_mutex = nullptr;
    delete globals;
    delete mutex;
}

// Only looks: unlike the getters, it does not make a record.
bool GLIB_GlobalsExist()
{
    std::lock_guard<std::recursive_mutex> guard(LifetimeLock());
    return g_mutex != nullptr && g_globals != nullptr;
}

std::string GLIB_GetTempName()
{
    return WithSettings([](GLIB_GlobalsSettings& s) { return s.tempName; });
}

void GLIB_SetTempName(const std::string& name)
{
    Change([&](GLIB_GlobalsSettings& s) { s.tempName = name; });
}

GLIB_MessageTextCallback GLIB_GetMessageTextCallback()
{
    return WithSettings([](GLIB_GlobalsSettings& s) { return s.messageTextCallback; });
}

GLIB_MessageTextCallback GLIB_SetMessageTextCallback(GLIB_MessageTextCallback callback)
{
    return Replace(&GLIB_GlobalsSettings::messageTextCallback, callback, &GLIB_DefaultMessageText);
}

GLIB_AllocFailureHandler GLIB_GetAllocFailureHandler()
{
    return WithSettings([](GLIB_GlobalsSettings& s) { return s.allocFailureHandler; });
}

// Null is stored as it is, not replaced by the default as in the other two handler setters; a
// failed GLIB_Allocate then simply answers null.
void GLIB_SetAllocFailureHandler(GLIB_AllocFailureHandler handler)
{
    Change([&](GLIB_GlobalsSettings& s) { s.allocFailureHandler = handler; });
}

GLIB_OutputHandler GLIB_GetOutputHandler()
{
    return WithSettings([](GLIB_GlobalsSettings& s) { return s.outputHandler; });
}

GLIB_OutputHandler GLIB_SetOutputHandler(GLIB_OutputHandler handler)
{
    return Replace(&GLIB_GlobalsSettings::outputHandler, handler, &GLIB_ConsoleOutputHandler);
}

std::list<uint32_t> GLIB_GetGlobalsValues()
{
    return WithSettings([](GLIB_GlobalsSettings& s) { return s.values; });
}

// Zero is ignored, without an announcement; a value already present is added once more.
void GLIB_AddGlobalsValue(uint32_t value)
{
    if (value != 0) {
        Change([&](GLIB_GlobalsSettings& s) { s.values.push_back(value); });
    }
}

void GLIB_RemoveGlobalsValue(uint32_t value)
{
    if (value == 0) {
        return;
    }
    // Does not go through Change, because observers are told only when something was removed. One
    // occurrence goes per call: 5, 7, 5 without 5 leaves 7, 5.
    iGLIB_GlobalsLock lock;
    if (lock.Settings() == nullptr) {
        return;
    }
    std::list<uint32_t>& values = lock.Settings()->values;
    auto found = std::find(values.begin(), values.end(), value);
    if (found != values.end()) {
        values.erase(found);
        GLIB_NotifyGlobalsObservers();
    }
}

void GLIB_ApplyGlobalsMessage(const GLIB_GlobalsMessage& message)
{
    // Replaces all settings at once, handlers included, with a single announcement.
    Change([&](GLIB_GlobalsSettings& s) { s = message.Settings(); });
}

// Observers run while the globals' mutex is held, so a slow one holds up other threads that use
// the settings. Settings must be non-null whenever Globals is.
void GLIB_NotifyGlobalsObservers()
{
    iGLIB_GlobalsLock lock;
    if (lock.Globals()) {
        GLIB_GlobalsMessage message(*lock.Settings());
        lock.Globals()->Dispatcher().Dispatch(message);
    }
}

// Answers the number of links after attaching, or 0 without a record; the link is then destroyed
// with the parameter.
size_t GLIB_AttachGlobalsObserver(std::unique_ptr<GLIB_MessageLink> link)
{
    iGLIB_GlobalsLock lock;
    return lock.Globals() ? lock.Globals()->Dispatcher().Attach(std::move(link)) : 0;
}

bool GLIB_DetachGlobalsTarget(GLIB_MessageTarget& target)
{
    iGLIB_GlobalsLock lock;
    return lock.Globals() ? lock.Globals()->Dispatcher().DetachTarget(target) : false;
}

void GLIB_DetachAllGlobalsObservers()
{
    iGLIB_GlobalsLock lock;
    if (lock.Globals()) {
        lock.Globals()->Dispatcher().DetachAll();
    }
}

std::wstring GLIB_FormatMessageText(int32_t code, const std::vector<std::wstring>& parameters)
{
    // The callback is copied out and runs after the globals' mutex is released by the getter; the
    // reference keeps the record in place meanwhile.
    iGLIB_GlobalsReference reference;
    GLIB_MessageTextCallback callback = GLIB_GetMessageTextCallback();
    return callback(code, parameters);
}

// Empty parameters are skipped but keep their numbers: code -1 with "a", "" and "b" gives "( code
// = 4294967295; param[0] = 'a'; param[2] = 'b' )".
std::wstring GLIB_DefaultMessageText(int32_t code, const std::vector<std::wstring>& parameters)
{
    std::wstring text = L"( code = " + std::to_wstring(static_cast<uint32_t>(code));
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (!parameters[i].empty()) {
            text += L"; param[" + std::to_wstring(i) + L"] = '" + parameters[i] + L"'";
        }
    }
    return text + L" )";
}
