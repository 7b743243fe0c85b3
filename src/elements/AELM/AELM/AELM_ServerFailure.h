#pragma once
// The failures that say a workflow server or the catalogue could not be
// reached or failed a call: a task that ends on one sends a message that
// names what it could not reach. A workflow server's code names the server
// (1054051 spool server, 1054052 and 1054056 the registered-file server,
// 1054053 and 1054057 the jacket directory, 1054074 the archive daemon,
// 1054686 the naming service, which was asked for any of them); the
// catalogue's failures (its server did not answer, a session's link was
// lost) are told by 1004056 with the catalogue's name, and a catalogue
// whose disk is full by 1004057 with its name.
#include <cstdint>

#include "XGEN/XGEN_TaskMessageData.h"

// Whether a COMN_Exception of this code is a workflow server's failure.
bool AELM_IsServerFailure(int32_t code);
// Whether it is one of the failures above: a workflow server's, or the
// catalogue that can do no work now (DBIF_IsCatalogueOutOfService).
bool AELM_IsOutage(int32_t code);
// The task message of a task (or a step of it) that a COMN_Exception of
// this code ended: the code itself when it names a workflow server; 1004056
// with the catalogue's "SystemDatabaseName" when the catalogue could not be
// reached, 1004057 with that name when its disk is full; else 1054522 (an
// unexpected error).
XGEN_TaskMessageData AELM_FailureMessage(int32_t code);
