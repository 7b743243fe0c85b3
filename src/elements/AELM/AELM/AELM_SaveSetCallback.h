#pragma once
// The listener of a save set's passes: the medium thread that runs the
// pass registers itself for the progress events and the I/O statistics.
//
// The values below are fixed: the media I/O (tape, .bkf and raw disk) and
// the medium threads speak them, and the event names are those the
// listeners switch on. They are constants of the callback's own integer
// type, so the calls keep their int32_t parameters and answers.
#include <cstdint>
#include <string>

#include "ARCH/ARCH_ErrorCode.h"

class AELM_ArchiveFileInstance;
class SEQM_IOStatistics;

// A progress event (the event of OnSaveSetProgress). Each pass sends its
// start, one event per file it handled, and its end.
typedef int32_t AELM_ProgressEvent;

inline constexpr AELM_ProgressEvent AELM_WriteStarted = 0;
inline constexpr AELM_ProgressEvent AELM_FileWritten = 1;
inline constexpr AELM_ProgressEvent AELM_WriteEnded = 2;
inline constexpr AELM_ProgressEvent AELM_VerifyStarted = 3;
inline constexpr AELM_ProgressEvent AELM_FileVerified = 4;
inline constexpr AELM_ProgressEvent AELM_VerifyEnded = 5;
inline constexpr AELM_ProgressEvent AELM_RetrieveStarted = 6;
inline constexpr AELM_ProgressEvent AELM_FileRetrieved = 7;
inline constexpr AELM_ProgressEvent AELM_RetrieveEnded = 8;

// The listener's answer to a progress event. Any answer but AELM_GoOn ends
// the pass's file loop; AELM_AbortPass fails the files not yet handled
// with 1054023 and ends the pass with it; AELM_StopPass at the start of a
// retrieve ends it before its first file, not as an abort (no listener
// answers it today).
typedef int32_t AELM_ProgressAnswer;

inline constexpr AELM_ProgressAnswer AELM_GoOn = 0;
inline constexpr AELM_ProgressAnswer AELM_StopPass = 2;
inline constexpr AELM_ProgressAnswer AELM_AbortPass = 3;

// The listener's answer to a pass's I/O statistics: how its corrected
// errors per gigabyte compare with the drive's soft-error thresholds.
// AELM_TooManySoftErrors fails a write, and a full verify, with 1054073.
typedef int32_t AELM_SoftErrorRating;

inline constexpr AELM_SoftErrorRating AELM_SoftErrorsWithinLimits = 0;
inline constexpr AELM_SoftErrorRating AELM_SoftErrorsAboveWarning = 1;
inline constexpr AELM_SoftErrorRating AELM_TooManySoftErrors = 2;

class AELM_SaveSetCallback {
public:
    virtual ~AELM_SaveSetCallback() = default;
    // An AELM_ProgressEvent; answers an AELM_ProgressAnswer.
    virtual int32_t OnSaveSetProgress(int32_t event, uint64_t value, ARCH_ErrorCode status, const std::wstring& detail,
                                      AELM_ArchiveFileInstance* file) = 0;
    // Answers an AELM_SoftErrorRating.
    virtual int32_t ReportStatistics(SEQM_IOStatistics& statistics) = 0;
};
