#pragma once
// The listener of a save set's passes: the medium thread that runs the
// pass registers itself for the progress events and the I/O statistics.
//
// Progress events: 0 writing starts, 1 a file was written, 2 writing ends,
// 3 verifying starts, 4 a file was verified, 5 verifying ends, 6
// retrieving starts, 7 a file was retrieved, 8 retrieving ends. The answer
// is 0 to go on or 3 to abort the pass, which then ends with 1054023.
#include <cstdint>
#include <string>

#include "ARCH/ARCH_ErrorCode.h"

class AELM_ArchiveFileInstance;
class SEQM_IOStatistics;

class AELM_SaveSetCallback {
public:
    virtual ~AELM_SaveSetCallback() = default;
    virtual int32_t OnSaveSetProgress(int32_t event, uint64_t value, ARCH_ErrorCode status, const std::wstring& detail,
                                      AELM_ArchiveFileInstance* file) = 0;
    // 2 says the pass had too many soft I/O errors.
    virtual int32_t ReportStatistics(SEQM_IOStatistics& statistics) = 0;
};
