#pragma once
// The verify progress of each medium below the release's configuration
// key: "Archiver\MediumVerifyProgress" holds, per medium (value named by
// the medium id's UUID text), the archive being verified (a string) or the
// block a scan reached (a DWORD); its subkey "RestartAtLocation", which
// only the operator makes, names in the same forms where the next verify
// of the medium starts. A restart value is deleted once used. Registry
// failures other than a missing value are logged; the verify goes on.
#include <cstdint>
#include <string>

class COMN_Guid;

// The archive verify's restart test: true when a restart value names
// another archive (skip this one); the value is deleted when it names this
// one. Makes the progress key when it is missing.
bool iAQMW_SkipArchiveForRestart(const COMN_Guid& mediumId, const std::wstring& archiveId);
// Records the archive about to be verified.
void iAQMW_RecordArchiveProgress(const COMN_Guid& mediumId, const std::wstring& archiveId);
// The scan's start block: the restart value (deleted and logged with the
// medium's name), else 0. Makes the progress key when it is missing.
uint64_t iAQMW_TakeRestartBlock(const COMN_Guid& mediumId, const std::wstring& mediumName);
// Records the low 32 bits of the block a scan reached.
void iAQMW_RecordScanProgress(const COMN_Guid& mediumId, uint64_t block);
