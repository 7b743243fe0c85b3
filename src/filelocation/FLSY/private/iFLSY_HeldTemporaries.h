#pragma once
// The temporary files that live restores of this process hold open
// (FLSY_RestoreTarget), by the name they were made under: the backup writer
// that creates one of them writes through a new handle of that same open
// file instead of opening the name again, and the backup factory gives
// that writer the fork kind the restore handles the file's companion by,
// without asking for the share's kind a second time.
#include "FLSY/FLSY_BackupFactory.h"
#include "LFIL/LFIL_NameAt.h"
#include "win32/Win32Types.h"

// holder: the restore's handle of the file it made at name (read and write
// access); it must stay open until it is released. kind: the restore's fork
// kind.
void iFLSY_HoldTemporary(const LFIL_NameAt& name, HANDLE holder, FLSY_BackupFactory::Kind kind);
void iFLSY_ReleaseTemporary(HANDLE holder);
// Whether a live restore holds a temporary file at this path (the whole
// path as the restore made it), and then the restore's fork kind.
bool iFLSY_HeldKind(const wchar_t* path, FLSY_BackupFactory::Kind& kind);
// A new handle of the file a live restore holds at exactly this name (same
// folder handle and name), which the caller closes; at every lending but
// the first the file is emptied first, as a create of it would. Null when
// no restore holds the name; INVALID_HANDLE_VALUE with error set when one
// does but no handle could be made.
HANDLE iFLSY_LendTemporary(const LFIL_NameAt& name, DWORD& error);
