#pragma once
// Media family ids. The TAPE block and the set map name the family of a
// medium; every medium labelled here is a family of its own, so a label
// needs an id that no other medium of the installation carries.
#include <cstdint>

#include "win32/Win32Types.h"

// The media family id of a moment (UTC): MS-DOS date with its top bit
// inverted in the high 16 bits, MS-DOS time in the low 16 bits.
uint32_t CMTF_FamilyIdOf(const SYSTEMTIME& utc);
// The id to give out at a moment's id after the last one given out (0:
// none): the moment's id when it is later, else one past the last. Ids
// are compared in the order of their moments (the top bit turned back),
// so the year 2044, whose ids have a clear top bit, still follows 2043.
uint32_t CMTF_FamilyIdAfter(uint32_t moment, uint32_t last);
// The family id of a label written at the moment (UTC): the id after the
// last one the installation gave out. The product key keeps that id
// ("LastMediaFamilyId"), read and written under a mutex of the product
// root, so ids are unique and increasing across labels however close,
// across a restart right after a burst of labels (which leaves the ids
// ahead of the clock) and between processes. A value that cannot be read
// or written is logged; the process's own last id still keeps its labels
// apart.
uint32_t CMTF_NextFamilyId(const SYSTEMTIME& utc);
