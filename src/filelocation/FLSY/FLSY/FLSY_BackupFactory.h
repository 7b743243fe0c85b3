#pragma once
// The reader or writer that fits the way a path's share keeps Macintosh
// forks (its file-system kind): the share table's ForkKinds entry for the
// share where it names one, else the file daemon's answer for the share
// (GetNodeForkRepresentation of "\\server\share"), asked once per share and
// kept for 300000 ms.
//
//   kind  forks kept as                 reader                  writer
//   1     named streams                 FLSY_BkReadSFM          FLSY_BkWriteSFM
//   2     Helios resource files         FLSY_BkReadHelios       FLSY_BkWriteHelios
//   3     AppleDouble companions        FLSY_BkReadAppleDouble  FLSY_BkWriteAppleDouble
//   0     unknown                       none                    none
//
// The daemon's own numbering (1 named streams, 2 AppleDouble, 3 Helios) is
// mapped to these; any other answer is kind 0, logged at every look-up.
// A daemon that cannot be reached throws COMN_Exception 1054052 ("Failed
// to get File server connection!"); a CORB::idlFailure it raises passes on.
#include <cstdint>
#include <functional>
#include <memory>

#include "FLSY/FLSY_BackupRead.h"
#include "FLSY/FLSY_BackupWrite.h"

class FLSY_BackupFactory {
public:
    enum Kind { KindUnknown = 0, KindNamedStreams = 1, KindHelios = 2, KindAppleDouble = 3 };

    // Null for kind 0.
    static std::unique_ptr<FLSY_BackupRead> CreateReader(const wchar_t* path);
    // A null or empty path gives the verify writer without any look-up; the
    // temporary file of a live restore (FLSY_RestoreTarget) the writer of
    // the restore's kind, without one either.
    static std::unique_ptr<FLSY_BackupWrite> CreateWriter(const wchar_t* path);
    static Kind GetFileSystemKind(const wchar_t* path);

    // Tests: the clock of the kind cache (milliseconds of a steady clock);
    // null puts the steady clock back. Also empties the cache.
    static void SetClockForTesting(std::function<uint64_t()> clock);
};
