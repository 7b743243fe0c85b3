#pragma once
// The arithmetic of new archives and what a medium thread writes with
// them: how large an archive of a folder is made, the header list every new
// archive carries, and the archive-log status of a written archive.
#include <cstdint>
#include <string>
#include <vector>

#include "AELM/AELM_PhysicalArchives.h"

struct AQMW_ArchiveSize {
    uint64_t target;  // bytes to reserve on one medium
    double fraction;  // the least free fraction a medium must offer
};

// A folder of `bytes` whose largest file has `largest` bytes, with archives
// of at most `limit` bytes and `mediaLeft` media to spread over: a folder
// of at most the limit is one archive, of up to twice the limit two halves,
// a larger one archives of the limit; a single file larger than the limit
// gets an archive of its own size.
AQMW_ArchiveSize AQMW_SizeArchive(uint64_t bytes, uint64_t largest, uint64_t limit, uint32_t mediaLeft);

// The key/value strings of a new archive's header, keys and values
// alternating: "Version" "1.0", "Medium Id", "Physical Archive Id",
// "Logical Archive Id", "Jacket Id", "Jacket Name", "Jacket Type", "Next
// Medium Id", "Next Medium Name" (ids as UUID text).
std::vector<std::wstring> AQMW_BuildArchiveHeader(AELM_NewArchive& archive);

// Successful when every file is confirmed, Aborted when one was aborted
// with its save set, else Error.
AELM_NewArchive::ArchiveStatus AQMW_ArchiveLogStatus(AELM_SaveSet& saveSet);
