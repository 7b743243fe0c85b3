#pragma once
// The process's one ORB: created by the first Init (later calls change
// nothing), handed out by GetORB and destroyed by Shutdown, which the
// owner object's destructor calls and which also runs at exit when the ORB
// is still there.
//
// Settings (section "CORB"): "DefaultCORBAInvocationTimeout" (ms, 120000),
// "DefaultRetryValue" (mode, 2), "DefaultRetryInterval" (s, 2),
// "DefaultNumRetries" (3) and "DefaultRetryRemote" (1).
#include <cstdint>

#include "idl/CORB.hh"

class CORB_Orb {
public:
    // The owner object: its destruction shuts the ORB down.
    CORB_Orb();
    ~CORB_Orb();
    CORB_Orb(const CORB_Orb&) = delete;
    CORB_Orb& operator=(const CORB_Orb&) = delete;

    // The ORB sees the arguments only when one of them contains "-ORB";
    // neither argc nor the caller's argv is changed. The ORB id (a new
    // 32-hex-digit GUID when null) names the ORB in the log. setTimeout
    // installs the invocation timeout; the retry policy is always set.
    static void Init(int argc, char** argv, bool setTimeout, const char* orbId);
    // Destroys the ORB (creating one first when there is none).
    static void Shutdown();
    // A new reference the caller releases; nil when there is no ORB.
    static CORBA::ORB_ptr GetORB();

    // The settings; registry errors are logged and the defaults used.
    static uint32_t GetDefaultInvocationTimeout();
    static void GetRetrySettings(uint32_t& mode, uint32_t& intervalMs, uint32_t& maxRetries, bool& retryRemote);
};
