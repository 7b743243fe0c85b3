#include "AELM/AELM_ServerFailure.h"

#include "AELM/AELM_Messages.h"
#include "ARCH/ARCH_Messages.h"

bool AELM_IsServerFailure(int32_t code)
{
    switch (static_cast<uint32_t>(code)) {
    case ARCH_MSG_SPOOL_SERVER_BIND:
    case ARCH_MSG_REGISTERED_FILE_SERVER_BIND:
    case ARCH_MSG_JACKET_SERVER_BIND:
    case ARCH_MSG_REGISTERED_FILE_SERVER_CORBA:
    case ARCH_MSG_JACKET_SERVER_CORBA:
    case ARCH_MSG_ARCHIVE_DAEMON_BIND:
    case AELM_MSG_NAMING_SERVICE_UNREACHABLE:
        return true;
    default:
        return false;
    }
}

int32_t AELM_FailureMessageCode(int32_t code)
{
    return AELM_IsServerFailure(code) ? code : AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY;
}
