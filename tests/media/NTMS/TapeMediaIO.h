#pragma once
// The media I/O the removable-medium tests install in place of the
// sequential media I/O of the tape layer: it opens the mounted drive,
// writes a medium's label through the tape format its format name chooses
// (the format's own label calls), and answers the device's remaining
// capacity and write protection. Archive operations and, when a test sets
// them, the remaining capacity answer what the shared script says.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AMDM/AMDM_MediaIO.h"

struct TapeMediaIOScript {
    // The format of a new medium or an unknown name: true Velmo 1.0 (quick),
    // false MTF (labelling takes two seconds).
    bool newMediaInVelmo10 = true;
    // Replaces the device's answer: {status, bytes}.
    std::optional<std::pair<uint32_t, uint64_t>> remaining;
    ARCH_ErrorCode archiveStatus;
    // What was made and asked, for the tests to read.
    std::vector<std::wstring> formats;
    std::vector<std::wstring> devices;
    int labels = 0;
};

// The script the installed media I/O objects read (one per process).
TapeMediaIOScript& TheTapeMediaIOScript();
std::mutex& TheTapeMediaIOScriptLock();

// Installs the maker of these media I/O objects; the destructor removes it.
class TapeMediaIOInstaller {
public:
    TapeMediaIOInstaller();
    ~TapeMediaIOInstaller();
    TapeMediaIOInstaller(const TapeMediaIOInstaller&) = delete;
    TapeMediaIOInstaller& operator=(const TapeMediaIOInstaller&) = delete;
};
