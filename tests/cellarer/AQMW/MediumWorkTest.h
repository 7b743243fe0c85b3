#pragma once
// What the tests of the medium threads' work share: a SQLite catalogue
// (with its registry) of the test's own; the server FILER with the job
// share "jobs" and the disk medium "arch1" (forks as named streams); the
// disk factory with the tape layer's sequential media I/O installed, so
// that "mtf:" archives are .bkf files and raw archives plain trees; jobs
// archived there by the real writers and registered in the catalogue as
// the archive thread records them; and a host that records what the work
// sends its thread.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AELM/AELM_BlackList.h"
#include "AELM/AELM_FindFileInstance.h"
#include "AELM/AELM_PhysicalArchives.h"
#include "AMDM/AMDM_Medium.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "AMDM/AMDM_SequentialMediaIOMaker.h"
#include "CMTF/CMTF_TapeFormat.h"
#include "DBAR/DBAR_Medium.h"
#include "DBAR/DBAR_MediumCatalogue.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBPS/DBPS_LocationKey.h"
#include "EDSK/EDSK_MediumFactory.h"
#include "SEQM/SEQM_SequentialMediaIO.h"
#include "XGEN/XGEN_TaskMessageData.h"
#include "cataloguetest/CatalogueTestDatabase.h"
#include "locations/SEQM_IOStatistics.h"
#include "private/iAQMW_MediumHost.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"

namespace aqmwtest {

inline std::wstring W(const std::string& text) { return PlatformUtf8ToWide(text); }

inline const char kForkStream[] = "user.DosStream.AFP_Resource:$DATA";

// What the work sent its thread, in order.
class RecordingHost : public iAQMW_MediumHost {
public:
    struct Sent {
        std::string kind;  // "medium", "progress" or "file"
        XGEN_TaskMessageData data;
        int32_t errorClass = 0;
        bool abortTask = false;
    };

    std::vector<Sent> sent;
    uint64_t bytes = 0;
    std::vector<int32_t> statisticsKinds;
    // An abort request appears once this many abort tests have been made.
    int abortAfterTests = -1;
    int abortTests = 0;
    int confirmations = 0;

    uint32_t HostThreadId() override { return 4242; }
    bool IsAbortPending() override { return abortAfterTests >= 0 && abortTests++ >= abortAfterTests; }
    bool IsAbortConfirmed() override { return confirmations > 0; }
    void ConfirmAbort() override
    {
        if (confirmations == 0) {
            ++confirmations;
        }
    }
    void SendMediumMessage(const XGEN_TaskMessageData& data, bool abortTask) override
    {
        sent.push_back({"medium", data, 0, abortTask});
    }
    void SendProgressInfo(const XGEN_TaskMessageData& data) override { sent.push_back({"progress", data}); }
    void SendFileError(const XGEN_TaskMessageData& data, int32_t errorClass) override
    {
        sent.push_back({"file", data, errorClass});
    }
    void PostStatusUpdate(uint64_t count) override { bytes += count; }
    int32_t ReportStatistics(SEQM_IOStatistics& statistics) override
    {
        statisticsKinds.push_back(statistics.GetErrorKind());
        return 0;
    }

    std::vector<int32_t> Codes() const
    {
        std::vector<int32_t> codes;
        for (const Sent& message : sent) {
            codes.push_back(message.data.GetCode());
        }
        return codes;
    }
    // The parameters of the first message of the code (empty when none).
    std::vector<std::string> Parameters(int32_t code) const
    {
        for (const Sent& message : sent) {
            if (message.data.GetCode() == code) {
                std::vector<std::string> texts;
                XGEN_TaskMessageData copy = message.data;
                for (const RWWString& parameter : copy.GetParams()) {
                    texts.push_back(PlatformWideToUtf8(parameter.std()));
                }
                return texts;
            }
        }
        return {};
    }
    const Sent* Find(int32_t code) const
    {
        for (const Sent& message : sent) {
            if (message.data.GetCode() == code) {
                return &message;
            }
        }
        return nullptr;
    }
};

// One file of the job: below FILER\jobs, registered under its id.
struct JobFile {
    std::string relative;
    std::string content;
    unsigned char id;
};

// A GUID whose bytes are all the value.
inline COMN_Guid JobId(unsigned char fill)
{
    unsigned char bytes[16];
    std::fill(std::begin(bytes), std::end(bytes), fill);
    return COMN_Guid(bytes, 16);
}

// The job's file below FILER\jobs as the registration leaves it.
inline void RegisterJobFile(const cataloguetest::CatalogueTestDatabase& db, const JobFile& file)
{
    std::string path = file.relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    db.Execute("INSERT INTO dbcs_regfile (regfileid, fileservername, sharename, pathname, locationkey, pathkind,"
               " filestatecd, archivestatecd, filesize) VALUES (" +
               cataloguetest::Quote(JobId(file.id).ToAscii85String()) + ", 'FILER', 'jobs', " +
               cataloguetest::Quote(path) + ", " + cataloguetest::Quote(DBPS_LocationKey(L"FILER", L"jobs", W(path))) +
               ", 1, 0, 0, 0)");
}

inline std::wstring OnlinePath(const std::string& relative)
{
    std::wstring path = L"\\\\FILER\\jobs\\" + W(relative);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

// Writes the files (to the folder of FILER\jobs, and registered) as one
// archive of a job in the kind's form on the disk medium, with the disk
// factory initialised, and records it as the archive thread does: the files
// confirmed, the archive registered. Answers its physical id.
inline COMN_Guid ArchiveJob(const cataloguetest::CatalogueTestDatabase& db, const COMN_Guid& mediumId,
                            const std::string& jobsFolder, const std::vector<JobFile>& files, ARCH_MediumKind kind,
                            const std::wstring& jacket)
{
    AELM_NewArchive archive(COMN_Guid(COMN_Guid::kCreate), RWTime::now(), mediumId, L"mtf:Pool", JobId(0x7A), 0,
                            RWWString(jacket));
    archive.SetMediumKind(AMDM_DiskMediumClass, kind);
    for (const JobFile& file : files) {
        const std::string path = jobsFolder + "/" + file.relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteFile(path, file.content);
        RegisterJobFile(db, file);
        archive.AddFile(AELM_ArchiveFileInstance(OnlinePath(file.relative), true, file.id, JobId(file.id),
                                                 AELM_ArchiveFileInstance::kOnline, OnlinePath(file.relative)));
    }
    AMDM_MediumPtr medium = AMDM_MediumFactoryBase::GetMedium(mediumId, AMDM_DiskMediumClass, kind);
    EXPECT_FALSE(medium.isNull());
    {
        AMDM_MediumAutoLock lock = medium->Lock(1000);
        std::wstring drive;
        SEQM_StreamBuffer* stream = nullptr;
        EXPECT_FALSE(medium->MountMedium(true, 0, 0, drive, stream).IsError());
        const ARCH_ErrorCode status = medium->CreateArchiveMedium(1 << 20, AMDM_MediumLocation::Ptr(), archive);
        EXPECT_FALSE(status.IsError()) << status.ToString();
        lock.ReleaseNow();
    }
    archive.ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (archive.NextFile(file)) {
        EXPECT_TRUE(file->isDone()) << PlatformWideToUtf8(file->GetPath());
        file->setSkipped();
    }
    archive.RegisterArchive();
    return archive.GetPhysicalArchiveId();
}

// A disk medium of the catalogue as its allocation records it.
inline void CatalogueDiskMedium(const COMN_Guid& mediumId)
{
    DBAR_Medium record;
    record.SetMediumId(mediumId);
    record.SetName(RWWString(L"Disk 1"));
    record.SetFreeSpace(1ull << 30);
    record.SetBlockSize(0);
    DBAR_RegisterMedium(record);
}

class MediumWorkTest : public testing::Test {
protected:

    void SetUp() override
    {
        db = std::make_unique<cataloguetest::CatalogueTestDatabase>(DBIF_Backend::SQLite);
        ASSERT_EQ(DBIF_DatabaseFactory::Connect(L"test", false), 0);
        for (const char* share : {"arch1", "jobs"}) {
            std::filesystem::create_directories(scratch.file(share));
        }
        m_previous = SetJobsForkKind(1);
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
        RegistryTestStore::SetText(kReleaseKey, L"Created", L"by the test");
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo\\Settings\\Default\\Archiver", L"DiskArchivePath",
                                   L"\\\\FILER\\arch1");
        EDSK_MediumFactory::ForgetDiskPaths();
        EDSK_MediumFactory::Register();
        SEQM_InstallSequentialMediaIO();
        CMTF_InstallTapeFormat();
        AMDM_MediumFactoryBase::Initialize(true);
        ASSERT_FALSE(EDSK_MediumFactory::GetDiskPaths().empty());
        mediumId = EDSK_MediumFactory::GetDiskPaths().begin()->first;
        CatalogueDiskMedium(mediumId);
    }

    void TearDown() override
    {
        EXPECT_EQ(AMDM_MediumFactoryBase::Shutdown(), 0u) << "a medium is still held";
        AMDM_MediumFactoryBase::RegisterFactory(1, nullptr);
        AMDM_SetSequentialMediaIOMaker(AMDM_SequentialMediaIOMaker());
        EDSK_MediumFactory::ForgetDiskPaths();
        PlatformSetShareTable(m_previous);
    }

    // The share table of FILER\arch1 and FILER\jobs, the jobs share's
    // forks kept as forkKinds says (1 named streams, 2 AppleDouble
    // companions, 3 Helios resource files); answers the table it replaced.
    std::shared_ptr<PlatformShareTable> SetJobsForkKind(DWORD forkKinds) const
    {
        PlatformShareTableData table;
        table.remoteShares[L"FILER"] = {{L"arch1", scratch.file("arch1"), L""}, {L"jobs", scratch.file("jobs"), L""}};
        table.details[L"FILER"].forkKinds = {{L"ARCH1", 1}, {L"JOBS", forkKinds}};
        return PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
    }

    static COMN_Guid Id(unsigned char fill) { return JobId(fill); }

    static std::wstring Online(const std::string& relative) { return OnlinePath(relative); }
    std::string Local(const std::string& relative) const { return scratch.file("jobs/" + relative); }

    void Write(const JobFile& file) const
    {
        const std::string path = Local(file.relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteFile(path, file.content);
    }

    static std::string Fork(const std::string& path)
    {
        char value[256];
        const ssize_t size = ::getxattr(path.c_str(), kForkStream, value, sizeof value);
        return size <= 0 ? std::string() : std::string(value, size_t(size));
    }

    AMDM_MediumPtr Medium(ARCH_MediumKind kind) const
    {
        return AMDM_MediumFactoryBase::GetMedium(mediumId, AMDM_DiskMediumClass, kind);
    }

    COMN_Guid Archive(const std::vector<JobFile>& files, ARCH_MediumKind kind, const std::wstring& jacket = L"Job 1")
    {
        return ArchiveJob(*db, mediumId, scratch.file("jobs"), files, kind, jacket);
    }

    // The archive as the retrieve service hands it to its medium thread:
    // the registered files, offline, each with the copy the finder chooses.
    std::unique_ptr<AELM_ExistingArchive> ForRetrieve(const COMN_Guid& physicalId, const std::vector<JobFile>& files)
    {
        auto archive = std::make_unique<AELM_ExistingArchive>(physicalId, RWTime::now(), Id(0x7A), 0, L"Job 1");
        // The archive collection asks for the medium: the catalogue's record
        // gives it and the start location.
        EXPECT_EQ(archive->GetMediumId(), mediumId);
        AELM_FindFileInstance finder(AELM_BlackList::Ptr(new AELM_BlackList));
        for (const JobFile& file : files) {
            AELM_ArchiveFileInstance instance(Online(file.relative), true, file.id, Id(file.id),
                                              AELM_ArchiveFileInstance::kOffline, Online(file.relative));
            finder.Reset();
            const AELM_CopyResult found = finder.FindLatestCopy(instance, {}, AELM_FindFileInstance::kModeAnyCopy);
            EXPECT_EQ(found.code, 4u) << file.relative;
            archive->AddFile(instance);
        }
        return archive;
    }

    static constexpr wchar_t kReleaseKey[] = L"Software\\Vesk\\Velmo\\1.0\\Default";

    std::unique_ptr<cataloguetest::CatalogueTestDatabase> db;
    testsupport::TempDir scratch;
    std::string logFile = scratch.file("test.log");
    testsupport::ScopedEnv logTo{"VELMO_LOG_FILE", logFile};
    std::shared_ptr<PlatformShareTable> m_previous;
    COMN_Guid mediumId;
};

}  // namespace aqmwtest
