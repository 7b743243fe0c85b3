#pragma once
// The spool-server calls about one job's hot folders: whether the job has
// any, and enabling or disabling all of its virtual printers. Failures (the bind
// included) are logged as warnings and answered false; nothing throws. An
// unbound spool server is bound again at the next call. Whether a false
// answer is the server's or says that it could not be reached, the
// caller asks GetUnreachableCode.
#include <cstdint>

#include "AELM/AELM_ServerBindings.h"
#include "idl/CORB.hh"

class AELM_HotFolder {
public:
    explicit AELM_HotFolder(const CORB::idlObjectId& jobId);
    virtual ~AELM_HotFolder();
    AELM_HotFolder(const AELM_HotFolder&) = delete;
    AELM_HotFolder& operator=(const AELM_HotFolder&) = delete;

    // True when the spool server names at least one hot-folder location
    // of the job (the locations are not kept).
    bool GetAllHotfolderLocations();
    // The spool server's answer to enabling the job's virtual printers.
    bool EnableAllVirtualPrinters();
    // The spool server's answer to disabling them (before a purge empties
    // the job folder).
    bool DisableAllVirtualPrinters();

    // After a call: 0 when the spool server answered (a failure it sent
    // included), else the code that names what could not be reached
    // (AELM_ServerFailure.h: 1054051 the spool server, 1054686 the naming
    // service).
    int32_t GetUnreachableCode() const { return m_unreachable; }

private:
    CORB::idlObjectId m_jobId;
    AELM_SpoolServer m_spoolServer;
    int32_t m_unreachable = 0;
};
