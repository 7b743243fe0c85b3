#pragma once
// Records one archive run in the catalogue in one transaction (its own, or
// the thread's when the caller holds one): a row per physical archive, a
// row per archived entry, and for each registered file the archive state 1
// with the run's time, its size and its times. A logical archive is
// recorded whole or not at all; a physical archive id the catalogue has
// already fails the run with CORB_Failure (duplicate data). An entry whose
// primary data size was never set fails it with DBAR_MSG_PRIMARY_SIZE_NOT_SET.
#include "rwtools/RWWString.h"

class CORB_ObjectId;
class DBAR_LogicalArchive;

void DBAR_RegisterLogicalArchive(const CORB_ObjectId& jacketId, const RWWString& jacketName,
                                 DBAR_LogicalArchive& archive);
