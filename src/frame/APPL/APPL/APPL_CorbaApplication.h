#pragma once
// An application with the process ORB: Start registers the ORB initializer
// for the ORB's start, InitORB starts the ORB, and the destructor shuts it
// down.
#include <memory>

#include "APPL/APPL_Application.h"

class CORB_ORBInitializerInterceptor;

class APPL_CorbaApplication : public APPL_Application {
public:
    APPL_CorbaApplication(int argc, char** argv);
    ~APPL_CorbaApplication() override;

    // Creates the ORB initializer (once); 0. No banner.
    int32_t Start() override;
    // CORB_Orb::Init with the same values; 0.
    int32_t InitORB(int argc, char** argv, bool setTimeout, const char* orbId);

    const std::shared_ptr<CORB_ORBInitializerInterceptor>& GetORBInitializer() const { return m_orbInitializer; }

private:
    std::shared_ptr<CORB_ORBInitializerInterceptor> m_orbInitializer;
    bool m_createInitializer = true;
};
