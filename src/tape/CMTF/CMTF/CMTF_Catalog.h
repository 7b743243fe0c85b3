#pragma once
// The on-medium catalogue that the first ESET of every set carries:
//
// - the file/directory detail (TFDD stream): one entry per VOLB, DIRB and
//   FILE block of the set, in the order written, with the block's format
//   logical address, closed by an FEND entry padded to the physical block;
// - the set map (TSMP stream): one entry per set of the medium so far, each
//   followed by a copy of its set's volume entry. It is cumulative: the map
//   read back from the last set is extended by one entry per new set.
//
// Entries are little-endian; TAPE_ADDRESS offsets count from the entry's
// first byte. Readers take entries by their own length fields and check
// every string against the entry, so a damaged catalogue is an error
// (1054019), never a read beyond the entry.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CMTF/CMTF_DateTime.h"
#include "CMTF/CMTF_DescriptorBlock.h"
#include "CMTF/CMTF_Layout.h"
#include "CMTF/CMTF_Stream.h"

class CMTF_FDDEntry {
public:
    static constexpr DWORD kHeaderSize = CMTF_Layout::FddEntry::End;
    enum Type { kVolume = 1, kDirectory = 2, kFile = 3, kEnd = 4 };

    virtual ~CMTF_FDDEntry();
    CMTF_FDDEntry(const CMTF_FDDEntry&) = delete;
    CMTF_FDDEntry& operator=(const CMTF_FDDEntry&) = delete;

    static DWORD HeaderSize() { return kHeaderSize; }
    // Header, fixed part and strings.
    virtual DWORD write(SEQM_StreamBuffer& stream);
    // The entry whose header starts here; 1054019 when its length or a
    // string does not fit it.
    virtual ARCH_ErrorCode read(SEQM_StreamBuffer& stream);
    // The same, the bytes behind the fixed part read into the caller's
    // buffer (a reader of many entries keeps one for all of them).
    ARCH_ErrorCode ReadWith(SEQM_StreamBuffer& stream, std::vector<BYTE>& rest);
    virtual DWORD size() const { return m_size; }

    Type GetType() const { return m_type; }
    uint64_t GetFormatLogicalAddress() const
    {
        return CMTF_Get64(m_bytes.data() + CMTF_Layout::FddEntry::FormatLogicalAddress);
    }
    uint64_t GetDisplayableSize() const { return CMTF_Get64(m_bytes.data() + CMTF_Layout::FddEntry::DisplayableSize); }
    uint32_t GetLink() const { return CMTF_Get32(m_bytes.data() + CMTF_Layout::FddEntry::Link); }
    void SetLink(uint32_t offset) { CMTF_Put32(m_bytes.data() + CMTF_Layout::FddEntry::Link, offset); }
    uint32_t GetAttributes() const;
    void SetAttributes(uint32_t attributes);
    // VOLB: the device name; DIRB: the NUL-separated folder name; FILE:
    // the file name.
    const std::wstring& GetName() const { return m_texts[0]; }
    const std::vector<BYTE>& Bytes() const { return m_bytes; }

protected:
    CMTF_FDDEntry(Type type, DWORD fixedSize);
    BYTE* At(DWORD offset) { return m_bytes.data() + offset; }
    void AddString(DWORD slot, std::wstring text);
    void Layout();

    Type m_type;
    DWORD m_fixedSize;
    std::vector<BYTE> m_bytes;  // header and fixed part
    std::vector<DWORD> m_slots;
    std::vector<std::wstring> m_texts;
    DWORD m_size = 0;

private:
    ARCH_ErrorCode ParseStrings(const BYTE* strings);
};

class CMTF_FDDVolb : public CMTF_FDDEntry {
public:
    static DWORD MaxSize() { return 361; }
    CMTF_FDDVolb();
    CMTF_FDDVolb(const std::wstring& device, const std::wstring& volume, const std::wstring& machine,
                 uint64_t address, uint32_t attributes, const CMTF_DateTime& date);
    // A copy (the set map keeps one per set).
    std::unique_ptr<CMTF_FDDVolb> Clone() const;
    const BYTE* Date() const { return m_bytes.data() + CMTF_Layout::FddVolb::WriteDate; }
};

// DIRB and FILE entries share their layout: four dates, attributes, name.
class CMTF_FDDFile : public CMTF_FDDEntry {
public:
    static DWORD MaxSize() { return 268; }
    // dates: modification, creation, backup, last access (5 bytes each).
    CMTF_FDDFile(Type type, const std::wstring& name, uint64_t address, uint32_t attributes, uint64_t size,
                 const BYTE* dates);
    explicit CMTF_FDDFile(Type type);
    const BYTE* Dates() const { return m_bytes.data() + CMTF_Layout::FddFile::Dates; }
};

class CMTF_FDDDirb : public CMTF_FDDFile {
public:
    CMTF_FDDDirb(const std::wstring& name, uint64_t address, uint32_t attributes, int levels,
                 const std::wstring& diskPath, const BYTE* dates);
    CMTF_FDDDirb();
    int GetLevels() const { return m_levels; }
    // The disk path without its last component.
    const std::wstring& GetParent() const { return m_parent; }

private:
    int m_levels = 0;
    std::wstring m_parent;
};

class CMTF_FDDFend : public CMTF_FDDEntry {
public:
    static DWORD Size() { return kHeaderSize; }
    explicit CMTF_FDDFend(DWORD blockSize = 1024);
    void SetBlockSize(DWORD blockSize) { m_blockSize = blockSize; }
    // The header, whose length is its own extent, and zeros up to the
    // next multiple of the block size.
    DWORD write(SEQM_StreamBuffer& stream) override;
    // The header and the zeros behind it.
    ARCH_ErrorCode read(SEQM_StreamBuffer& stream) override;

private:
    DWORD m_blockSize;
};

// One entry as a walk over the catalogue gives it.
struct CMTF_FDDItem {
    CMTF_FDDEntry::Type type = CMTF_FDDEntry::kVolume;
    std::wstring name;
    uint64_t address = 0;
    uint32_t attributes = 0;
    uint64_t size = 0;
};

class CMTF_FDDStream : public CMTF_Stream {
public:
    explicit CMTF_FDDStream(DWORD blockSize = 1024);
    ~CMTF_FDDStream() override;

    void Reset();
    void SetBlockSize(DWORD blockSize);
    const CMTF_FDDVolb& AddVolume(const std::wstring& device, const std::wstring& volume,
                                  const std::wstring& machine, uint64_t address, uint32_t attributes,
                                  const CMTF_DateTime& date);
    // dates: modification, creation, backup, last access (5 bytes each).
    void AddDirectory(const std::wstring& name, uint64_t address, uint32_t attributes, int levels,
                      const std::wstring& diskPath, const BYTE* dates);
    void AddFile(const std::wstring& name, uint64_t address, uint32_t attributes, uint64_t size, const BYTE* dates);
    void Rewind() { m_cursor = 0; }
    // The entries added, then the entries read.
    bool NextEntry(CMTF_FDDItem& item);
    size_t Count() const { return m_entries.size() + m_read.size(); }

    void PrepareWrite(SEQM_StreamBuffer& stream) override;
    ARCH_ErrorCode writeBody(SEQM_StreamBuffer& stream) override;
    ARCH_ErrorCode readBody(SEQM_StreamBuffer& stream) override;
    // The bytes written: entries, FEND and its padding.
    int64_t bodyLength() override;

private:
    // An entry read back: what a walk gives of it, its name a slice of
    // m_names. A set's catalogue holds an entry per file, and a verify
    // reads it whole: one object, vector and name per entry were about
    // 2,000 instructions a file to make and free.
    struct ReadEntry {
        CMTF_FDDEntry::Type type;
        uint32_t attributes;
        size_t nameStart;
        size_t nameLength;
        uint64_t address;
        uint64_t size;
    };

    void Append(std::unique_ptr<CMTF_FDDEntry> entry);
    void Keep(const CMTF_FDDEntry& entry);

    std::vector<std::unique_ptr<CMTF_FDDEntry>> m_entries;
    std::vector<ReadEntry> m_read;
    std::wstring m_names;
    std::vector<uint32_t> m_offsets;
    int m_lastVolume = -1;
    uint32_t m_directoryOffset = 0;
    uint32_t m_length = 0;
    DWORD m_blockSize;
    DWORD m_headerStart = 0;  // the stream header's offset within its block
    CMTF_FDDFend m_end;
    size_t m_cursor = 0;
};

// What the set map says of one set.
struct CMTF_SetMapInfo {
    uint64_t setAddress = 0;
    uint64_t fddAddress = 0;
    uint32_t setAttributes = 0;
    uint32_t directories = 0;
    uint32_t files = 0;
    uint32_t corruptFiles = 0;
    uint16_t dataSetNumber = 0;
    std::wstring name;
    std::wstring description;
    std::wstring password;
    std::wstring userName;
    int8_t timeZone = 0;
};

class CMTF_SetMapEntry {
public:
    static constexpr DWORD kFixedSize = CMTF_Layout::SetMapEntry::End;
    static DWORD MaxSize() { return 752; }

    CMTF_SetMapEntry();
    CMTF_SetMapEntry(uint64_t setAddress, uint16_t dataSetNumber, int8_t timeZone, const CMTF_DateTime& date,
                     const std::wstring& name, const std::wstring& description, const std::wstring& password,
                     const std::wstring& userName);

    DWORD write(SEQM_StreamBuffer& stream);
    ARCH_ErrorCode read(SEQM_StreamBuffer& stream);
    // The entry with its strings, without the volume entry.
    DWORD size() const { return m_size; }
    DWORD VolumeSize() const { return m_volume->size(); }
    void SetVolume(const CMTF_FDDVolb& volume) { m_volume = volume.Clone(); }
    void Put32(DWORD offset, uint32_t value) { CMTF_Put32(m_fixed + offset, value); }
    void Put64(DWORD offset, uint64_t value) { CMTF_Put64(m_fixed + offset, value); }
    void Fill(CMTF_SetMapInfo& info) const;

private:
    void Layout();

    BYTE m_fixed[kFixedSize] = {};
    std::wstring m_texts[4];  // name, password, description, user: slot order
    DWORD m_size = kFixedSize;
    std::unique_ptr<CMTF_FDDVolb> m_volume;
};

class CMTF_SetMapStream : public CMTF_Stream {
public:
    static DWORD HeaderSize() { return CMTF_Layout::SetMap::End; }

    CMTF_SetMapStream();
    ~CMTF_SetMapStream() override;

    void Reset();
    uint32_t AddEntry(uint64_t setAddress, uint16_t dataSetNumber, int8_t timeZone, const CMTF_DateTime& date,
                      const std::wstring& name, const std::wstring& description, const std::wstring& password,
                      const std::wstring& userName);
    uint32_t SetFDDAddress(uint64_t address);
    uint32_t SetDirectoryCount(uint32_t count);
    uint32_t SetFileCount(uint32_t count);
    uint32_t SetCorruptFileCount(uint32_t count);
    uint32_t SetSSetAttributes(uint32_t attributes);
    uint32_t SetVolume(const CMTF_FDDVolb& volume);
    void SetFamilyId(uint32_t id) { m_familyId = id; }
    uint32_t GetFamilyId() const { return m_familyId; }
    uint16_t Count() const { return static_cast<uint16_t>(m_entries.size()); }
    // 1-based; false for 0 or past the last.
    bool GetEntry(uint32_t number, CMTF_SetMapInfo& info) const;

    ARCH_ErrorCode writeBody(SEQM_StreamBuffer& stream) override;
    ARCH_ErrorCode readBody(SEQM_StreamBuffer& stream) override;
    int64_t bodyLength() override;

private:
    CMTF_SetMapEntry* Current();

    std::vector<std::unique_ptr<CMTF_SetMapEntry>> m_entries;
    uint32_t m_familyId = 0;
};
