#include "APPL/APPL_CorbaApplication.h"

#include "CORB/CORB_ORBInitializerInterceptor.h"
#include "CORB/CORB_Orb.h"

namespace {

// The process ORB's owner, made while static objects are initialised; the
// application's destructor deletes it, which shuts the ORB down.
CORB_Orb* s_orbOwner = new CORB_Orb;

bool OrbRunning()
{
    CORBA::ORB_var orb = CORB_Orb::GetORB();
    return !CORBA::is_nil(orb);
}

}  // namespace

APPL_CorbaApplication::APPL_CorbaApplication(int argc, char** argv) : APPL_Application(argc, argv) {}

APPL_CorbaApplication::~APPL_CorbaApplication()
{
    // A program that never started its ORB (one that only answered its
    // command line) has none to end: the shutdown would start one first,
    // reading and writing its settings in the registry.
    if (OrbRunning()) {
        CORB_Orb* owner = s_orbOwner;
        s_orbOwner = nullptr;
        try {
            delete owner;
        } catch (...) {
            // The ORB's shutdown failing at the end of the process changes nothing.
        }
    }
    m_orbInitializer.reset();
}

int32_t APPL_CorbaApplication::Start()
{
    if (m_createInitializer && !m_orbInitializer) {
        m_orbInitializer = CORB_ORBInitializerInterceptor::Create();
    }
    return 0;
}

int32_t APPL_CorbaApplication::InitORB(int argc, char** argv, bool setTimeout, const char* orbId)
{
    CORB_Orb::Init(argc, argv, setTimeout, orbId);
    return 0;
}
