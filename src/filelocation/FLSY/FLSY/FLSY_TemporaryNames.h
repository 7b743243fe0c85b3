#pragma once
// The names this system gives a file or folder for a while in the folders
// it writes, which are no files of a job: a walk of a job's folder never
// takes them for the job's.
// - A restore writes its file as ".~velmo-restore.<hex>" (its own name per
//   online name, FLSY_RestoreTarget) beside the online file, that file's
//   forks under that name ("._.~velmo-restore.<hex>" on an AppleDouble
//   share; the online file's former fork file waits beside it with
//   ".replaced" added while the commit puts the new one in place).
// - The AppleDouble writer writes a companion as "._<name>.~velmo-new" and
//   renames it into place.
// - A deletion moves a name aside as ".~velmo-delete-..." (a file, or a
//   folder of its own holding the file under its name:
//   PlatformIsSetAsideName), a copy writes ".~velmo-copy-..." (CopyFileW).
// Each begins with ".~velmo-" (after the "._" of an AppleDouble companion),
// but for the companion being written, which ends with ".~velmo-new".
#include <string_view>

inline constexpr wchar_t FLSY_RestoreTemporaryPrefix[] = L".~velmo-restore.";
inline constexpr wchar_t FLSY_CompanionTemporarySuffix[] = L".~velmo-new";

// Whether name, one component, is such a name. No system call.
bool FLSY_IsTemporaryName(std::wstring_view name);
