#pragma once
// Writes of archive media to the catalogue, each one transaction of its own
// (or part of the thread's when the caller holds one). Database errors
// arrive as DBIF exceptions; an update of a medium the catalogue does not
// hold raises DBIF_DBException DBAR_MSG_MEDIUM_NOT_FOUND and writes nothing.
#include <cstdint>

#include "rwtools/RWWString.h"

class COMN_Guid;
class DBAR_Medium;

// Id, name, free space (valid or not) and block size.
void DBAR_RegisterMedium(const DBAR_Medium& medium);
// Free bytes of at most 62 bits (larger throw COMN_UnrecoverableException).
void DBAR_SetMediumFreeSpace(const COMN_Guid& mediumId, const uint64_t& freeBytes);
void DBAR_SetMediumName(const COMN_Guid& mediumId, const RWWString& name);
void DBAR_SetMediumBlocksize(const COMN_Guid& mediumId, uint32_t blockSize);
