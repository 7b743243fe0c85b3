#pragma once
// The names under which deletions move a name aside within its folder
// before they remove what they moved (or move it back), and the moves
// themselves. A name goes to ".~velmo-delete-<mark>-<serial>-<name>": the
// mark tells the process that moved it (its id, its start in clock ticks
// after boot and the first eight hex digits of the machine's boot id), the
// name it came from follows. A name too long for that goes into a folder
// of its own, ".~velmo-delete-<mark>-<serial>", under its own name. Either
// way the move itself records where the entry belongs: nothing is written
// before it or after it, so a process killed at any moment leaves either
// the name where it was or an entry that tells it (Win32SetAside.cpp puts
// such entries back: PlatformPutBackSetAside).
#include <string>

// ".~velmo-delete-"
extern const char iWin32AsidePrefix[];

// "<id>-<start>-<boot>" of the calling process: asked of /proc once per
// thread, and again in a child after fork.
const std::string& iWin32AsideMark();

// A name of its own under the mark ".~velmo-delete-<mark>-<serial>", the
// serial one more than the last this process gave.
std::string iWin32AsideStem(const std::string& mark = iWin32AsideMark());

// "0-0-<boot>": the mark of no process, under which an entry stays that its
// deletion could not move back.
std::string iWin32AbandonedMark();

// ".~velmo-delete-<mark>-0": the name a deletion gives a fork file it set
// aside with its file once it is about to put both back, so that a process
// killed once the file is back leaves a fork file the sweep puts back (its
// file is back), one killed before that a fork file that follows its file's
// entry, as any does (PlatformPutBackSetAside).
std::string iWin32FollowsStem();

// Moves aside (in asideFolder) back to name (in folder) unless name was
// taken meanwhile (that file stays): 0, EEXIST, or another errno. Counts a
// rename for the handles (iWin32NoteRename).
int iWin32MoveBackUnlessTaken(int asideFolder, const std::string& aside, int folder, const std::string& name);
