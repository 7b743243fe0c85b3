#pragma once
// How a medium writes, verifies and retrieves archives and sizes them,
// whatever carries the bytes: plain files in archive folders of a disk
// medium, or a tape format over a stream to a tape or a .bkf file. The
// medium that makes a media I/O object owns it.
//
// Every archive operation reports its start and its end to the save set's
// listener exactly once, with the final status, also when it fails early
// (AMDM_SaveSetNotifyGuard); the files' own outcomes are their processing
// states. 1054038 and 1054039 are overall results, not failures. Size
// questions have no side effects and need no device.
#include <cstdint>
#include <string>

#include "ARCH/ARCH_ErrorCode.h"
#include "locations/AMDM_MediumLocation.h"

class AELM_SaveSet;
class SEQM_StreamBuffer;

class AMDM_MediaIO {
public:
    AMDM_MediaIO();
    virtual ~AMDM_MediaIO();
    AMDM_MediaIO(const AMDM_MediaIO&) = delete;
    AMDM_MediaIO& operator=(const AMDM_MediaIO&) = delete;

    // Prepares a new medium before its first archive; label, when given,
    // receives the media label written.
    virtual ARCH_ErrorCode InitializeMedium(const std::wstring& mediumId, const std::wstring& mediumName,
                                            std::string* label) = 0;
    virtual uint64_t EstimateArchiveSize(uint64_t bytes, uint32_t files, uint32_t directories) = 0;
    // What remains of the available bytes after such an archive; 0 when it
    // does not fit.
    virtual uint64_t GetSpaceLeftAfterArchive(uint64_t bytes, uint32_t files, uint32_t directories,
                                              uint64_t available) = 0;
    virtual uint32_t blockSize() = 0;
    virtual void setBlockSize(uint32_t size) = 0;
    virtual uint32_t GetLabelSize(uint32_t& size) = 0;
    // Writes the save set as one new archive behind the last one recorded
    // on the medium (null: none).
    virtual ARCH_ErrorCode WriteArchive(AELM_SaveSet& saveSet, const AMDM_MediumLocation::Ptr& lastArchive) = 0;
    virtual ARCH_ErrorCode VerifyArchive(AELM_SaveSet& saveSet, bool fullVerify, bool continueAfterHardReadError) = 0;
    // Restores the save set's pending files to their access paths, each
    // reached from the save set's target root without passing a symbolic
    // link and written in the folder so reached only: a file whose way
    // passes a link fails with ERROR_CANT_RESOLVE_FILENAME (kind disk) and
    // the others go on.
    virtual ARCH_ErrorCode RetrieveArchive(AELM_SaveSet& saveSet, bool overwriteExisting, bool continueAfterErrors) = 0;
    // Removes what this object's last WriteArchive of the save set created
    // on the medium as a whole (a .bkf file, an archive folder), for an
    // archive the catalogue does not record; never anything that existed
    // before. Media whose archives follow one another (tapes) keep nothing
    // apart: the next write goes over it. Nothing here.
    virtual ARCH_ErrorCode DiscardArchive(AELM_SaveSet& saveSet);
    // Attaches the object to the mounted device or disk path (null
    // detaches); for writing, checks that it can be written.
    virtual uint32_t SetDevice(const wchar_t* device, bool forWrite) = 0;
    // The stream of a sequential medium, for callers that read blocks
    // directly; null for others.
    virtual SEQM_StreamBuffer* GetStreamBuffer() = 0;
    virtual uint32_t GetRemainingCapacity(uint64_t& bytes) = 0;
    virtual bool isWritable() = 0;
    virtual bool IsReady() = 0;
};
