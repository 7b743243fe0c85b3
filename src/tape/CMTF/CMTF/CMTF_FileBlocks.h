#pragma once
// The descriptor blocks of a save set's contents: VOLB (the volume), DIRB
// (a folder, with its security and Macintosh folder information streams)
// and FILE (a file, followed by one data stream per backup stream). A DIRB
// or FILE owns its backup reader (archiving) or writer (restoring and
// verifying) for the one write or read it lives for.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CMTF/CMTF_Blocks.h"
#include "CMTF/CMTF_DataStream.h"
#include "CMTF/CMTF_DateTime.h"
#include "CMTF/CMTF_Layout.h"
#include "LFIL/LFIL_NameAt.h"

class FLSY_BackupRead;
class FLSY_BackupWrite;
struct ARCH_ErrorInjector;

class CMTF_VolbBlock : public CMTF_FixedBlock {
public:
    static constexpr uint32_t kUncVolume = 0x8;
    static constexpr uint32_t kDriveVolume = 0x4;

    // For writing: the volume's root.
    CMTF_VolbBlock(DWORD logicalBlockSize, const std::wstring& deviceName, bool isUnc);
    // For reading.
    explicit CMTF_VolbBlock(DWORD logicalBlockSize);

    // Volume label, file-system flags and computer name; the block is
    // written with what could be had, the result the first Win32 error.
    DWORD FillFromVolume();
    void SetWriteDate(const CMTF_DateTime& date);

    const std::wstring& GetDeviceName() const { return m_deviceName; }
    const std::wstring& GetVolumeName() const { return m_volumeName; }
    const std::wstring& GetMachineName() const { return m_machineName; }
    uint32_t GetFileSystemFlags() const { return CMTF_Get32(m_osData.data()); }

private:
    void AddStrings();

    bool m_isUnc = false;
    std::wstring m_deviceName;
    std::wstring m_volumeName;
    std::wstring m_machineName;
    std::vector<BYTE> m_osData;
};

// What DIRB and FILE share: the disk path, the name on the medium, the
// date conversion, the OS data holding the Win32 attributes.
class CMTF_ObjectBlock : public CMTF_FixedBlock {
public:
    void SetDirectoryId(uint32_t id) { CMTF_Put32(At(CMTF_Layout::Object::DirectoryId), id); }
    uint32_t GetDirectoryId() const { return CMTF_Get32(At(CMTF_Layout::Object::DirectoryId)); }
    void SetBackupDate(const CMTF_DateTime& date);
    // Dates as FILETIMEs, converted back with the block's local-time flag.
    FILETIME GetModificationTime() const { return Time(CMTF_Layout::Object::ModificationDate); }
    FILETIME GetCreationTime() const { return Time(CMTF_Layout::Object::CreationDate); }
    FILETIME GetAccessTime() const { return Time(CMTF_Layout::Object::AccessDate); }
    // The creation and modification dates, both read in one zone.
    void GetCreationAndModificationTimes(FILETIME& created, FILETIME& modified) const;
    uint32_t GetWin32Attributes() const { return CMTF_Get32(m_osData.data()); }
    // The four dates as on the medium: modification, creation, backup,
    // last access, 5 bytes each.
    const BYTE* DateBytes() const { return At(CMTF_Layout::Object::ModificationDate); }
    void SetModificationTime(const FILETIME& time);
    const std::wstring& GetName() const { return m_name; }
    // The name a read expects; a differing one is 1054007 at the end.
    void SetExpectedName(std::wstring_view name) { m_expectedName.assign(name); }
    bool CarriesSecurity() const { return m_carriesSecurity; }
    uint64_t GetByteCount() const { return m_byteCount; }
    uint32_t GetCRC() const { return m_crc; }
    // A reader or writer of the caller's choosing; without one the backup
    // factory gives the one the path's file system needs.
    void UseReader(std::unique_ptr<FLSY_BackupRead> reader);
    void UseWriter(std::unique_ptr<FLSY_BackupWrite> writer);
    // Restores to a name in a folder the caller holds open for the read
    // (the disk path becomes the name's path).
    void SetDiskTarget(const LFIL_NameAt& target);

protected:
    CMTF_ObjectBlock(const char* type, DWORD logicalBlockSize, DWORD fixedSize, DWORD osDataSize,
                     const std::wstring& name, const std::wstring& diskPath, bool localTime,
                     ARCH_ErrorInjector* injector);
    void SetTimes(const FILETIME& modified, const FILETIME& created, const FILETIME& accessed);
    FILETIME Time(DWORD offset) const;
    // The dates at the offsets, all read in one zone.
    void Times(const DWORD* offsets, FILETIME* times, size_t count) const;
    // Hands the block's creation, access and modification times to the
    // writer, all three read in one zone; a writer without a target (a
    // verify) has no file to set them on and gets none.
    void GiveTimesToWriter() const;
    int Zone() const;
    // Reads the fixed part and the strings, then checks the name.
    ARCH_ErrorCode ReadAndCheckName(SEQM_StreamBuffer& stream);
    // Finishes the writer and keeps its byte count and CRC; answers what
    // failed as it finished (the file's close, its times, its forks), none
    // when nothing did.
    ARCH_ErrorCode KeepWriterResult();
    // The reader or writer for the disk path; null logged.
    bool CreateReader();
    bool CreateWriter();

    std::wstring m_name;
    std::wstring m_diskPath;
    LFIL_NameAt m_diskTarget;
    std::wstring m_expectedName;
    bool m_localTime;
    ARCH_ErrorInjector* m_injector;
    std::vector<BYTE> m_osData;
    std::unique_ptr<FLSY_BackupRead> m_reader;
    std::unique_ptr<FLSY_BackupWrite> m_writer;
    bool m_carriesSecurity = false;
    uint64_t m_byteCount = 0;
    uint32_t m_crc = 0;
    ARCH_ErrorCode m_nameMismatch;
    // The date last handed to the writer as modification time, packed and
    // converted: asking for the same date again (the read's answer of the
    // file's time) takes it, without a second reading of the zone.
    mutable CMTF_DateTime m_givenPacked;
    mutable FILETIME m_givenTime{};
    mutable bool m_given = false;
};

class CMTF_DirbBlock : public CMTF_ObjectBlock {
public:
    // name: the path below the volume, components separated by NUL with a
    // NUL after the last (the root: one NUL); diskPath: source or target.
    CMTF_DirbBlock(DWORD logicalBlockSize, const std::wstring& name, const std::wstring& diskPath, bool localTime,
                   ARCH_ErrorInjector* injector);

    ARCH_ErrorCode PrepareFromDisk(int& levels);
    ARCH_ErrorCode writeData(SEQM_StreamBuffer& stream) override;
    ARCH_ErrorCode readData(SEQM_StreamBuffer& stream) override;

    // Components after the path's root.
    static int CountPathLevels(const std::wstring& path);

private:
    CMTF_DataStream m_security;
    CMTF_DataStream m_folderInfo;
};

class CMTF_FileBlock : public CMTF_ObjectBlock {
public:
    static constexpr uint32_t kReadOnly = 0x100;
    static constexpr uint32_t kHidden = 0x200;
    static constexpr uint32_t kSystem = 0x400;
    static constexpr uint32_t kArchive = 0x800;

    CMTF_FileBlock(DWORD logicalBlockSize, const std::wstring& name, const std::wstring& diskPath, bool localTime,
                   ARCH_ErrorInjector* injector);

    ARCH_ErrorCode PrepareFromDisk(DWORD securityOption, uint64_t& size);
    ARCH_ErrorCode writeData(SEQM_StreamBuffer& stream) override;
    ARCH_ErrorCode readData(SEQM_StreamBuffer& stream) override;

    void SetFileId(uint32_t id) { CMTF_Put32(At(CMTF_Layout::File::FileId), id); }
    uint32_t GetFileId() const { return CMTF_Get32(At(CMTF_Layout::File::FileId)); }
    uint32_t GetFileAttributes() const { return CMTF_Get32(At(CMTF_Layout::Object::Attributes)); }
    // The CFIL a corrupt file is followed by.
    void GetCorruption(bool& corrupt, uint16_t& streamNumber, uint64_t& offset, uint32_t& attributes) const;

    static uint32_t FileAttributesOf(DWORD win32Attributes);
    static DWORD Win32AttributesOf(uint32_t fileAttributes);

private:
    void MarkCorrupt(uint16_t streamNumber, uint64_t offset, uint32_t attributes);

    CMTF_DataStream m_data;
    bool m_corrupt = false;
    uint16_t m_corruptStream = 0;
    uint64_t m_corruptOffset = 0;
    uint32_t m_corruptAttributes = 0;
};
