#pragma once
// The temporary files of the live restores of this process
// (FLSY_RestoreTarget), by the name each restore writes its file under:
// - the backup writer that creates one of them writes through a new handle
//   of the file its restore made and holds open, instead of opening the
//   name again;
// - the backup factory gives that writer the fork kind the restore handles
//   the file's companion by, without asking for the share's kind again;
// - the writer names the file by its online name in its messages, never by
//   the temporary one;
// - a writer that could not write the file's forks notes why, and the
//   restore, which must not put a file without its forks in place of the
//   online one, takes the note before it commits;
// - a writer that wrote the file's fork file where it does not lie beside
//   the file (a Helios resource file) notes that it did, so that the
//   restore tells a file without forks, which needs no ".rsrc" folder, from
//   one whose fork file it can no longer reach.
#include <string>

#include "FLSY/FLSY_BackupFactory.h"
#include "LFIL/LFIL_NameAt.h"
#include "win32/Win32Types.h"

// Enters a restore's temporary name. holder: the restore's handle of the
// file it made at name (read and write access), which must stay open until
// the name is released; null when the restore did not make the file (the
// writer opens it itself). kind: the restore's fork kind. online: the
// online file's path.
void iFLSY_HoldTemporary(const LFIL_NameAt& name, HANDLE holder, FLSY_BackupFactory::Kind kind,
                         const std::wstring& online);
// Forgets the name (same folder handle and name), and any note of it.
void iFLSY_ReleaseTemporary(const LFIL_NameAt& name);
// Whether a live restore writes a temporary file at this path (the whole
// path as the restore made it), and then the restore's fork kind.
bool iFLSY_HeldKind(const wchar_t* path, FLSY_BackupFactory::Kind& kind);
// A new handle of the file a live restore holds at exactly this name (same
// folder handle and name), which the caller closes; at every lending but
// the first the file is emptied first, as a create of it would. Null when
// no restore holds a file there; INVALID_HANDLE_VALUE with error set when
// one does but no handle could be made. online, when given, receives the
// online file's path of a restore that writes there (held or not), and is
// left as it is otherwise.
HANDLE iFLSY_LendTemporary(const LFIL_NameAt& name, DWORD& error, std::wstring* online = nullptr);
// Notes that the forks of the file written at the name could not be
// written: the error and what is wrong, naming the fork file. The first
// note stays. Nothing when no restore writes there.
void iFLSY_NoteForkFault(const LFIL_NameAt& name, DWORD error, const std::wstring& fault);
// The note of the name (0 when none), which is taken: fault receives its
// text.
DWORD iFLSY_TakeForkFault(const LFIL_NameAt& name, std::wstring& fault);
// Notes that the fork file of the file written at the name was written;
// nothing when no restore writes there.
void iFLSY_NoteForksWritten(const LFIL_NameAt& name);
// Whether that was noted.
bool iFLSY_ForksWritten(const LFIL_NameAt& name);
