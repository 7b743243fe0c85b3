#include "CORB/CORB_Orb.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Guid.h"
#include "CORB/CORB_Diagnostics.h"
#include "CORB/CORB_ORBInitializerInterceptor.h"
#include "CORB/CORB_Proprietary.h"
#include "LCMN/LCMN_DebugLog.h"
#include "LCMN/LCMN_StaticCriticalSection.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "diag/DIAG_LogMessage.h"
#include "private/iCORB_OrbArguments.h"
#include "private/iCORB_Settings.h"

namespace {

const wchar_t kFile[] = L"CORB_Orb";
const wchar_t kSection[] = L"CORB";

// omniORB accepts no ORB id but its own; the system's id names the ORB in
// the log only.
const char kOmniOrbId[] = "omniORB4";

constexpr uint32_t kDefaultTimeout = 120000;

LCMN_StaticCriticalSection s_orbLock;

// The process ORB; at exit, when it is still there, it is shut down.
class OrbReference {
public:
    constexpr OrbReference() = default;
    ~OrbReference()
    {
        if (m_orb != nullptr) {
            try {
                CORB_Orb::Shutdown();
            } catch (...) {
                // Nothing can be reported any more at this point.
            }
        }
    }
    // Read by GetORB without the lock.
    std::atomic<CORBA::ORB_ptr> m_orb = nullptr;
};
OrbReference s_reference;

void WarnIgnored(const wchar_t* name, const COMN_Exception& error)
{
    DIAG_LogMessage warning('W', nullptr, kFile, __LINE__);
    warning.stream() << L"ignoring error reading registry value " << kSection << L"\\" << name << L": error "
                     << error.GetCode() << L": " << error.GetText();
    warning.log();
}

}  // namespace

CORB_Orb::CORB_Orb() = default;

CORB_Orb::~CORB_Orb()
{
    // A destructor must not throw: a failed destroy is reported instead.
    try {
        Shutdown();
    } catch (const CORBA::Exception& error) {
        DIAG_LogMessage message('E', nullptr, kFile, __LINE__);
        message.stream() << L"shutting the ORB down failed: " << error._name();
        message.log();
    }
}

void CORB_Orb::Init(int argc, char** argv, bool setTimeout, const char* orbId)
{
    LCMN_StaticCriticalSectionLock lock(s_orbLock);
    if (s_reference.m_orb != nullptr) {
        return;
    }
    DIAG_DiagnosticControl& diagnostics = CORB_DiagnosticControl();
    LCMN_DEBUG_LOG(diagnostics, LCMN_DebugVerbose, kFile, __LINE__, L"calling ORB_init");
    iCORB_OrbArguments arguments(argc, argv);
    std::string id = orbId != nullptr ? std::string(orbId) : COMN_Guid(COMN_Guid::kCreate).ToHexString();
    // Wide text travels as UTF-16 on both sides of every connection.
    const char* options[][2] = {{"nativeWCharCodeSet", "UTF-16"}, {nullptr, nullptr}};
    CORB_ORBInitializerInterceptor::RunRegistered(false);
    s_reference.m_orb = CORBA::ORB_init(arguments.Count(), arguments.Vector(), kOmniOrbId, options);
    CORB_ORBInitializerInterceptor::RunRegistered(true);
    LCMN_DEBUG_LOG(diagnostics, LCMN_DebugVerbose, kFile, __LINE__,
                   L"finished ORB_init for vendor omniORB, ORB id " << id.c_str());
    // A new ORB has no timeout; an earlier ORB of this process may have set one.
    CORB_Proprietary::SetInvocationTimeout(setTimeout ? GetDefaultInvocationTimeout() : 0);
    uint32_t mode = 0, interval = 0, maxRetries = 0;
    bool retryRemote = false;
    GetRetrySettings(mode, interval, maxRetries, retryRemote);
    CORB_Proprietary::SetRetryPolicy(mode, interval, maxRetries, retryRemote);
}

void CORB_Orb::Shutdown()
{
    LCMN_StaticCriticalSectionLock lock(s_orbLock);
    Init(0, nullptr, true, nullptr);
    CORBA::ORB_ptr orb = s_reference.m_orb;
    s_reference.m_orb = nullptr;
    try {
        orb->destroy();
    } catch (...) {
        CORBA::release(orb);
        throw;
    }
    CORBA::release(orb);
}

CORBA::ORB_ptr CORB_Orb::GetORB()
{
    CORBA::ORB_ptr orb = s_reference.m_orb;
    return orb != nullptr ? CORBA::ORB::_duplicate(orb) : CORBA::ORB::_nil();
}

uint32_t CORB_Orb::GetDefaultInvocationTimeout()
{
    const wchar_t* name = L"DefaultCORBAInvocationTimeout";
    uint32_t timeout = kDefaultTimeout;
    try {
        timeout = iCORB_Settings::ReadNumber(name, kDefaultTimeout,
                                             L"Default timeout, in milliseconds, specifying how long\n"
                                             L"a server-side CORBA client will wait for an IDL operation to complete");
    } catch (const COMN_Exception& error) {
        WarnIgnored(name, error);
        return kDefaultTimeout;
    }
    LCMN_DEBUG_LOG(CORB_DiagnosticControl(), LCMN_DebugEnabled, kFile, __LINE__,
                   L"default CORBA invocation timeout = " << timeout);
    return timeout;
}

void CORB_Orb::GetRetrySettings(uint32_t& mode, uint32_t& intervalMs, uint32_t& maxRetries, bool& retryRemote)
{
    mode = CORB_Proprietary::kRetryAlways;
    intervalMs = 4000;
    maxRetries = 3;
    retryRemote = true;
    const wchar_t* name = L"DefaultRetryValue";
    try {
        mode = iCORB_Settings::ReadNumber(name, 2,
                                          L"Default retry value, specifying that a call, if not successful, \n"
                                          L"will always be tried again, regardless of the exception thrown");
        name = L"DefaultRetryInterval";
        uint64_t seconds = iCORB_Settings::ReadNumber(name, 2, L"Time to wait between retries in seconds");
        intervalMs = static_cast<uint32_t>(std::min<uint64_t>(seconds * 1000, UINT32_MAX));
        name = L"DefaultNumRetries";
        maxRetries = iCORB_Settings::ReadNumber(name, 3, L"Number of time to retry the call");
        name = L"DefaultRetryRemote";
        retryRemote = iCORB_Settings::ReadNumber(name, 1,
                                                 L"Whether or not to retry remotely generated exceptions ( TRUE | FALSE )") != 0;
    } catch (const COMN_Exception& error) {
        WarnIgnored(name, error);
    }
}
