#pragma once
// The temporary files that live restores of this process hold open
// (FLSY_RestoreTarget), by the name they were made under: the backup writer
// that creates one of them writes through a new handle of that same open
// file instead of opening the name again.
#include "LFIL/LFIL_NameAt.h"
#include "win32/Win32Types.h"

// holder: the restore's handle of the file it made at name (read and write
// access); it must stay open until it is released.
void iFLSY_HoldTemporary(const LFIL_NameAt& name, HANDLE holder);
void iFLSY_ReleaseTemporary(HANDLE holder);
// A new handle of the file a live restore holds at exactly this name (same
// folder handle and name), which the caller closes; at every lending but
// the first the file is emptied first, as a create of it would. Null when
// no restore holds the name; INVALID_HANDLE_VALUE with error set when one
// does but no handle could be made.
HANDLE iFLSY_LendTemporary(const LFIL_NameAt& name, DWORD& error);
