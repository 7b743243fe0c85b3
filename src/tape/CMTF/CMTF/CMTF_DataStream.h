#pragma once
// The data streams of a file or folder: one backup stream of the disk
// (a Win32 stream header and its content) bound to one MTF data stream.
// Archiving copies the content onto the medium through the stream buffer's
// lent blocks; data that cannot be read from disk becomes zeros, the stream
// is marked corrupt and an empty CRPT stream follows it. Restoring feeds the
// backup writer a stream header and the content.
#include <cstdint>
#include <string>
#include <vector>

#include "CMTF/CMTF_Stream.h"

class FLSY_BackupRead;
class FLSY_BackupWrite;

class CMTF_DataStream : public CMTF_Stream {
public:
    // The largest stream held whole in memory (a folder's small streams).
    static constexpr uint64_t kLargestWholeStream = 524288;
    // CFIL attribute bits of a corruption report.
    static constexpr uint32_t kLengthChanged = 0x10000;
    static constexpr uint32_t kUnreadable = 0x20000;
    static constexpr uint32_t kLockConflict = 0x40000;
    static constexpr uint32_t kUnexpectedFailure = 0x1000000;
    // MTF stream attribute bits.
    static constexpr uint16_t kModifiedWhenRead = 0x1;
    static constexpr uint16_t kContainsSecurity = 0x2;
    static constexpr uint16_t kSparse = 0x8;

    // Unbound: takes whatever stream comes.
    CMTF_DataStream();
    // Wants a stream of this id and, when given, of this name
    // (e.g. ":AFP_AfpInfo:$DATA").
    explicit CMTF_DataStream(CMTF_Id wanted, const std::wstring& wantedName = std::wstring());
    ~CMTF_DataStream() override;

    void SetReader(FLSY_BackupRead* reader) { m_reader = reader; }
    void SetWriter(FLSY_BackupWrite* writer) { m_writer = writer; }

    // Reads the next backup stream header of the reader (skipping the ones
    // not wanted); 38 when the reader has no further stream.
    ARCH_ErrorCode BindNextBackupStream();
    // Binds and reads the whole content into memory; an absent wanted
    // stream leaves the body empty.
    ARCH_ErrorCode ReadWholeStream();

    ARCH_ErrorCode writeBody(SEQM_StreamBuffer& stream) override;
    ARCH_ErrorCode readBody(SEQM_StreamBuffer& stream) override;
    int64_t bodyLength() override;

    // Sets the id (0: unbound) and clears the bound state and the
    // corruption report; writing stays disabled once it was.
    void Reset(uint32_t idValue);
    void GetCorruption(bool& corrupt, uint64_t& offset, uint32_t& attributes) const;
    bool HoldsWholeBody() const { return !m_whole.empty(); }
    // The stream's name (UTF-16LE bytes as on the medium), as text.
    std::wstring GetName() const;
    uint64_t GetSparseOffset() const { return m_sparseOffset; }

private:
    ARCH_ErrorCode ReadHeaderPart(BYTE* bytes, DWORD count);
    ARCH_ErrorCode CopyToMedium(SEQM_StreamBuffer& stream);
    // Reads a chunk from disk unless the stream is corrupt; a failure marks
    // it corrupt and skips the rest of the backup stream.
    DWORD ReadChunk(BYTE* buffer, DWORD chunk, ARCH_ErrorCode& disk);
    ARCH_ErrorCode WriteSparseBlocks(SEQM_StreamBuffer& stream);
    ARCH_ErrorCode CopyToDisk(SEQM_StreamBuffer& stream);
    ARCH_ErrorCode ReadSparseBlocks(SEQM_StreamBuffer& stream);
    void MarkCorrupt(uint32_t attributes);
    // Skips content of the current backup stream; failures are cleared.
    void SkipInBackupStream(uint64_t count);
    bool IsWanted(DWORD kind) const;

    FLSY_BackupRead* m_reader = nullptr;
    FLSY_BackupWrite* m_writer = nullptr;
    uint32_t m_wantedId = 0;
    std::vector<BYTE> m_wantedName;
    uint64_t m_remaining = 0;
    DWORD m_win32Kind = 0;
    DWORD m_win32Attributes = 0;
    std::vector<BYTE> m_name;
    std::vector<BYTE> m_whole;
    uint64_t m_sparseOffset = 0;
    uint64_t m_bytesCopied = 0;
    uint64_t m_corruptOffset = 0;
    uint32_t m_corruptAttributes = 0;
    bool m_corrupt = false;
    bool m_wantedSecurity = false;
    bool m_writingDisabled = false;
};

// The empty stream that follows a data stream whose data went bad.
class CMTF_CorruptStream : public CMTF_Stream {
public:
    CMTF_CorruptStream();
    ARCH_ErrorCode writeBody(SEQM_StreamBuffer& stream) override;
    ARCH_ErrorCode readBody(SEQM_StreamBuffer& stream) override;
    int64_t bodyLength() override { return 0; }
};
