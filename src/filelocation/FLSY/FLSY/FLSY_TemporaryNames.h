#pragma once
// The names this system gives a file or folder for a while in the folders
// it writes, which are no files of a job: a walk of a job's folder never
// takes them for the job's, and names each it meets.
// - A restore writes its file as ".~velmo-restore.<hex>" (sixteen
//   lower-case hex digits of its online name, FLSY_RestoreTarget; while a
//   live restore holds that name, ".<process id>.<serial>" added) beside
//   the online file, that file's forks under that name ("._" before it on
//   an AppleDouble share, the same name in ".rsrc" on a Helios share);
//   the online file's former fork file waits under the restored one's name
//   with ".replaced" added while the commit puts the new one in place.
// - The AppleDouble writer writes a companion "._<name>" as
//   "._<name>.~velmo-new" and renames it into place.
// - A deletion moves a name aside as ".~velmo-delete-<mark>-<serial>-<name>"
//   (a file or a folder), or into a folder of its own
//   ".~velmo-delete-<mark>-<serial>" (PlatformIsSetAsideName).
// - A copy writes ".~velmo-copy-" and six letters or digits
//   (CopyFileW, PlatformIsCopyTemporaryName).
// Only these exact forms: any other name, whatever it begins with (a
// user's ".~velmo-notes.txt", ".~velmo-restore" without its digits), is a
// name of the job.
#include <string>
#include <string_view>

inline constexpr wchar_t FLSY_RestoreTemporaryPrefix[] = L".~velmo-restore.";
inline constexpr wchar_t FLSY_CompanionTemporarySuffix[] = L".~velmo-new";

enum class FLSY_TemporaryForm {
    kNone,       // a name of the job
    kRestore,    // a restore's file, its fork file or the fork file it replaces
    kCompanion,  // an AppleDouble companion being written
    kSetAside,   // what a deletion moved aside, or its folder of its own
    kCopy,       // a copy being written
};

// The form of name, one component; folder: it names a folder, which only a
// deletion's forms may (a folder under any other form is the job's). A
// name that does not begin with "." costs one comparison; no system call,
// no allocation.
FLSY_TemporaryForm FLSY_TemporaryFormOf(std::wstring_view name, bool folder);

// What made a name of the form, for log lines ("a restore's", ...); empty
// for kNone.
const wchar_t* FLSY_TemporaryFormText(FLSY_TemporaryForm form);

// The sixteen lower-case hex digits a restore's names take from the online
// file's name (its last component, as written): every name a restore of
// that file makes beside it, or in its ".rsrc" folder, carries them. No
// system call, no allocation but the answer's.
std::wstring FLSY_RestoreNameHash(std::wstring_view name);

// The hex digits of a restore's name (its file, its fork file with "._"
// before it, or the fork file it replaced, in any of their forms); empty
// for any other name. Tells which file a name a restore left belongs to.
std::wstring_view FLSY_RestoreHashOf(std::wstring_view name);
