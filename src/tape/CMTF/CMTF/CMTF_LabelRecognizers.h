#pragma once
// The recognisers of the system's media labels that the removable-storage
// library asks when a label is recorded or a tape is imported: the label
// (the first record of a tape) gives the library its type text and id.
#include "ntmsapi/NtmsApi.h"

// A Velmo 1.0 medium header: type "Vesk Galvorin Archive Tape" (or the
// older kinds), id the medium id's text.
bool CMTF_RecognizeVelmo10Label(const BYTE* label, DWORD length, WCHAR type[64], BYTE id[255], DWORD* idLength);
// An MTF TAPE block whose media description holds "{" and a UUID: type
// "Vesk (MTF)", id those 36 characters.
bool CMTF_RecognizeMtfLabel(const BYTE* label, DWORD length, WCHAR type[64], BYTE id[255], DWORD* idLength);
// Adds both recognisers to the library "NtmsApi.dll" (loaded when needed):
// 0, or the loader's status.
DWORD CMTF_AddLabelRecognizers();
