/*
 * Sorts failure codes into those of a server, those of a catalogue out of service, and the rest,
 * and builds the message for each kind. The server codes sit in one switch that both the outage
 * test and the message go by, so a code added there changes both.
 */
#include "AELM/AELM_ServerFailure.h"

#include "AELM/AELM_Messages.h"
#include "ARCH/ARCH_Messages.h"
#include "DBIF/DBIF_DBException.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_Messages.h"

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

bool AELM_IsOutage(int32_t code) { return AELM_IsServerFailure(code) || DBIF_IsCatalogueOutOfService(code); }

XGEN_TaskMessageData AELM_FailureMessage(int32_t code)
{
    XGEN_TaskMessageData message;
    if (AELM_IsServerFailure(code)) {
        message.SetCode(code);
    } else if (DBIF_IsCatalogueOutOfService(code)) {
        // Codes that count as an unreachable catalogue are told under one code, while other
        // catalogue outages keep their own.
        message.SetCode(DBIF_IsCatalogueUnreachable(code) ? DBIF_MSG_CATALOGUE_UNREACHABLE : code);
        message.AddParameter(RWWString(DBIF_DatabaseFactory::CatalogueName().c_str(), RWWString::multiByte));
    } else {
        message.SetCode(AELM_MSG_SERVICE_FAILED_UNEXPECTEDLY);
    }
    return message;
}
