#pragma once
// The catalogue's record that a purge removed a job's folder and has yet to
// record the job purged with the jacket directory: the one evidence a later
// purge that finds the folder missing finishes the job by. A folder missing
// without it may only be out of sight (moved away, its share's mount point
// empty), and then the job stays as it is.
//
// The purge that removes the folder writes the record once the folder is
// gone and before it records the job's state, and erases it once that state
// is recorded. A purge that finds the folder there, and a retrieve that
// makes it again, erase it too: a record never stands for a folder that came
// back and went out of sight later. One record per jacket, naming the
// jacket's root folder as the jacket directory gives it (compared without
// regard to case). Each call is a transaction of its own, or a part of the
// thread's that a failure leaves usable; the catalogue is the place every
// program that purges or retrieves the job shares, on any computer.
//
// None of these throws: a catalogue that cannot be reached is logged as a
// warning and counts as no record; so does one not upgraded to the record's
// schema step, whose warning names the step and the command that applies it
// once a process, whatever calls meet it.
#include "COMN/COMN_Guid.h"
#include "rwtools/RWWString.h"

// Records that a purge removed the jacket's job folder (replacing a record
// of the jacket before); false when it could not be written.
bool DBPS_NoteJobFolderRemoved(const COMN_Guid& jacketId, const RWWString& folder);
// Whether the catalogue records that a purge removed the jacket's job
// folder at folder; false also when the record could not be read.
bool DBPS_IsJobFolderNotedRemoved(const COMN_Guid& jacketId, const RWWString& folder);
// Erases the jacket's record, if there is one.
void DBPS_ForgetJobFolderRemoved(const COMN_Guid& jacketId);
