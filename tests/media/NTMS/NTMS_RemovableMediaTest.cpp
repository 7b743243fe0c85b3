#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <sstream>
#include <thread>

#include "AELM/AELM_SaveSet.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_LabelRecognizers.h"
#include "COMN/COMN_Exception.h"
#include "COMN/COMN_Guid.h"
#include "NTMS/NTMS_MediumFactory.h"
#include "NTMS/NTMS_Messages.h"
#include "NTMS/NTMS_Query.h"
#include "NTMS/NTMS_RemovableMedium.h"
#include "NtmsTestLibrary.h"
#include "SEQM/SEQM_SequentialIO.h"
#include "TapeMediaIO.h"
#include "ntmsapi/NtmsStore.h"
#include "testsupport/Await.h"
#include "testsupport/MessageTableCheck.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Error.h"

namespace {

using testsupport::RunChild;

const wchar_t kArchiver[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\Archiver";
const wchar_t kSystem[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\SYSTEM";
const wchar_t kPool[] = L"\\Archive\\DLT";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Lower(std::string text)
{
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string Sha256(const std::string& file) { return RunChild({"/usr/bin/sha256sum", file}).output.substr(0, 64); }

// The library with the shipped message catalogue, the label recognisers,
// the tests' media I/O and a factory started for writing.
class RemovableMedia : public NtmsTestLibrary {
protected:
    void SetUp() override
    {
        NtmsTestLibrary::SetUp();
        std::filesystem::create_directories(m_dir.file("etc"));
        std::filesystem::copy_file(SOURCE_DIR "/etc/HLOG.properties", m_dir.file("etc/HLOG.properties"));
        RegistryTestStore::SetText(kSystem, L"HomeDirectory", PlatformUtf8ToWide(m_dir.path()));
        static const DWORD recognisers = CMTF_AddLabelRecognizers();
        ASSERT_EQ(recognisers, 0u);
        m_factory = std::make_unique<NTMS_MediumFactory>();
        ASSERT_EQ(m_factory->Initialize(true), 0u);
    }
    void TearDown() override
    {
        m_media.clear();
        m_factory.reset();
        NtmsTestLibrary::TearDown();
    }

    void Sql(const std::string& statement)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(m_dir.file("rsm/library.db").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 30000);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(db);
    }

    // The partition of a tape.
    NTMS_PARTITIONINFORMATIONW Partition(const std::wstring& tape)
    {
        return Info(Id(NTMS_PARTITION, tape), NTMS_PARTITION).Info.Partition;
    }

    std::string Image(const std::wstring& tape) { return m_dir.file("rsm/tapes/" + PlatformWideToUtf8(tape) + ".tap"); }

    // A newly allocated medium of "\Archive\DLT", its media I/O made.
    NTMS_RemovableMedium& NewMedium(std::wstring* name = nullptr)
    {
        uint64_t freeBytes = 0;
        std::wstring mediumName;
        COMN_Guid id = m_factory->AllocateMedium(kPool, COMN_Guid(), true, freeBytes, mediumName);
        EXPECT_FALSE(id.IsNull());
        return Adopt(id, mediumName, true, freeBytes, name);
    }

    NTMS_RemovableMedium& Adopt(const COMN_Guid& id, const std::wstring& mediumName, bool newlyAllocated,
                                uint64_t freeBytes, std::wstring* name = nullptr)
    {
        AMDM_Medium* medium = m_factory->CreateMedium(id, mediumName, newlyAllocated);
        EXPECT_NE(medium, nullptr);
        m_media.emplace_back(static_cast<NTMS_RemovableMedium*>(medium));
        EXPECT_EQ(m_media.back()->Initialize(freeBytes), 0u);
        if (name != nullptr) {
            *name = mediumName;
        }
        return *m_media.back();
    }

    ARCH_ErrorCode Mount(NTMS_RemovableMedium& medium, bool forWrite, std::wstring* driveName = nullptr,
                         uint32_t timeoutMs = 5000)
    {
        std::wstring drive;
        SEQM_StreamBuffer* stream = nullptr;
        ARCH_ErrorCode status = medium.Mount(forWrite, timeoutMs, 1, drive, stream);
        if (driveName != nullptr) {
            *driveName = drive;
        }
        return status;
    }

    // Mounts the labelled tape again behind the medium's back, as a program
    // that died while it held the tape leaves it.
    void LeaveMounted(NTMS_RemovableMedium& medium)
    {
        ASSERT_FALSE(medium.Dismount().IsError());
        GUID drive{};
        ASSERT_EQ(m_factory->Api().mountMedia(medium.GetLogicalMediaId(), &drive, 11, 0, 5000), 0u);
    }

    std::vector<std::string> OperatorRequests() { return Lines(Rsm({"list", "oprequests"}).output); }

    TapeMediaIOInstaller m_mediaIO;
    std::unique_ptr<NTMS_MediumFactory> m_factory;
    std::vector<std::unique_ptr<NTMS_RemovableMedium>> m_media;
};

// ---------------------------------------------------------------------------
// Allocation

TEST_F(RemovableMedia, AllocationPrefersAScratchTapeWithAnIdleDriveAndTiesTheMediumIdToIt)
{
    // VT0001 sits in the requested pool but in the offline library (2);
    // VT0002 is scratch in the online library with idle drives (5).
    GUID offline = Id(NTMS_PHYSICAL_MEDIA, L"VT0001");
    ASSERT_EQ(m_store->MoveToPool(offline, Id(NTMS_MEDIA_POOL, kPool)), 0u);
    ASSERT_EQ(Rsm({"eject", "VT0001"}).exitCode, 0);

    uint64_t freeBytes = 0;
    std::wstring name;
    COMN_Guid id = m_factory->AllocateMedium(kPool, COMN_Guid(), false, freeBytes, name);
    ASSERT_FALSE(id.IsNull());
    EXPECT_EQ(name, L"VT0002");
    EXPECT_EQ(Partition(L"VT0002").State, static_cast<DWORD>(NTMS_PARTSTATE_ALLOCATED));
    EXPECT_EQ(Partition(L"VT0001").State, static_cast<DWORD>(NTMS_PARTSTATE_AVAILABLE));
    uint64_t capacity = 409600ull << 20;
    SEQM_SequentialIO::AdjustCapacity(&capacity, 31, NTMS_MEDIA_DLT);
    EXPECT_EQ(freeBytes, capacity);

    // The attributes: the id's 20 characters and DWORD 0.
    std::string attributes = Rsm({"attrs", "VT0002"}).output;
    std::string hex;
    for (unsigned char c : id.ToAscii85String()) {
        char byte[4];
        std::snprintf(byte, sizeof(byte), " %02x", c);
        hex += byte;
    }
    EXPECT_TRUE(Has(attributes, "VelmoMediumId =" + hex + "\n")) << attributes;
    EXPECT_TRUE(Has(attributes, "VelmoMediumInitialized = 00 00 00 00\n")) << attributes;
    std::string stored;
    GUID logical = Partition(L"VT0002").LogicalMedia;
    ASSERT_EQ(m_store->GetAttribute(logical, L"VelmoMediumId", stored), 0u);
    ASSERT_EQ(stored.size(), 20u);
    EXPECT_EQ(COMN_Guid(stored.c_str()), id);
    EXPECT_TRUE(m_factory->IsKnownMedium(id));
    EXPECT_EQ(m_factory->GetMediumPoolName(id), kPool);
    EXPECT_TRUE(m_factory->IsMediumInPool(id, kPool));
    EXPECT_TRUE(m_factory->IsMediumInPool(id, L"Archive\\DLT"));
    EXPECT_FALSE(m_factory->IsMediumInPool(id, L"\\Free\\DLT"));
}

TEST_F(RemovableMedia, AllocationWithOnlyOfflineTapesGivesNoneWhenOnlineIsAsked)
{
    for (const char* tape : {"VT0001", "VT0002", "VT0003", "VT0004"}) {
        ASSERT_EQ(Rsm({"eject", tape}).exitCode, 0);
    }
    uint64_t freeBytes = 0;
    std::wstring name;
    EXPECT_TRUE(m_factory->AllocateMedium(kPool, COMN_Guid(), true, freeBytes, name).IsNull());
    EXPECT_TRUE(Ids(NTMS_LOGICAL_MEDIA).empty());
    // Without the online flag an offline tape is taken.
    EXPECT_FALSE(m_factory->AllocateMedium(kPool, COMN_Guid(), false, freeBytes, name).IsNull());
    EXPECT_EQ(Ids(NTMS_LOGICAL_MEDIA).size(), 1u);
}

TEST_F(RemovableMedia, ABlankTapeIsNamedAndItsNameKept)
{
    for (const wchar_t* tape : {L"VT0001"}) {
        for (DWORD type : {NTMS_PHYSICAL_MEDIA, NTMS_PARTITION}) {
            GUID id = Id(type, tape);
            NTMS_OBJECTINFORMATIONW info = Info(id, type);
            std::wcscpy(info.szName, L" \t");
            ASSERT_EQ(m_store->SetInformation(id, info), 0u);
        }
    }
    uint64_t freeBytes = 0;
    std::wstring name;
    ASSERT_FALSE(m_factory->AllocateMedium(kPool, COMN_Guid(), true, freeBytes, name).IsNull());
    EXPECT_EQ(name.compare(0, 9, L"Galvorin "), 0) << PlatformWideToUtf8(name);
    EXPECT_GT(name.size(), 20u);
    EXPECT_EQ(m_factory->ensureMediumName(Ids(NTMS_PARTITION)[0]), name);
    // A named tape keeps its name.
    ASSERT_FALSE(m_factory->AllocateMedium(kPool, COMN_Guid(), true, freeBytes, name).IsNull());
    EXPECT_EQ(name, L"VT0002");
}

TEST_F(RemovableMedia, AllocationFailuresAreReportedAndLeaveNothingAllocated)
{
    struct Case {
        const char* what;
        const wchar_t* pool;
        const char* sql;
        int32_t code;
    } cases[] = {
        {"unknown pool", L"\\Archive\\LTO", "", ARCH_MSG_UNKNOWN_MEDIA_POOL},
        {"capacity 0", kPool, "UPDATE partitions SET capacity = 0", ARCH_MSG_MEDIUM_ALLOCATION_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (*c.sql != 0) {
            Sql(c.sql);
        }
        uint64_t freeBytes = 0;
        std::wstring name;
        try {
            // Throws: no medium comes back to keep.
            static_cast<void>(m_factory->AllocateMedium(c.pool, COMN_Guid(), true, freeBytes, name));
            ADD_FAILURE() << "allocated";
        } catch (const COMN_Exception& e) {
            EXPECT_EQ(e.GetCode(), c.code);
            EXPECT_STREQ(e.GetText(), L"Error allocating new medium.");
        }
        EXPECT_TRUE(Ids(NTMS_LOGICAL_MEDIA).empty());
        for (const GUID& partition : Ids(NTMS_PARTITION)) {
            EXPECT_EQ(Info(partition, NTMS_PARTITION).Info.Partition.State,
                      static_cast<DWORD>(NTMS_PARTSTATE_AVAILABLE));
        }
    }
}

// ---------------------------------------------------------------------------
// Mounting and labelling

TEST_F(RemovableMedia, TheFirstWriteMountLabelsTheTapeInEitherFormat)
{
    struct Case {
        bool velmo10;
        const char* type;
    } cases[] = {{true, "Vesk Galvorin Archive Tape"}, {false, "Vesk (MTF)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        {
            std::lock_guard<std::mutex> lock(TheTapeMediaIOScriptLock());
            TheTapeMediaIOScript().newMediaInVelmo10 = c.velmo10;
        }
        std::wstring name;
        NTMS_RemovableMedium& medium = NewMedium(&name);
        std::wstring drive;
        ASSERT_FALSE(Mount(medium, true, &drive).IsError());
        EXPECT_TRUE(medium.IsMounted());
        EXPECT_FALSE(medium.IsNewMedium());
        // "\\.\TapeN (Scsi:0,0,N,0)"
        GUID driveId = Info(Partition(name).PhysicalMedia, NTMS_PHYSICAL_MEDIA).Info.PhysicalMedia.Location;
        DWORD number = Info(driveId, NTMS_DRIVE).Info.Drive.Number;
        EXPECT_EQ(drive, L"\\\\.\\Tape" + std::to_wstring(number) + L" (Scsi:0,0," + std::to_wstring(number) + L",0)");

        NTMS_PARTITIONINFORMATIONW partition = Partition(name);
        EXPECT_EQ(PlatformWideToUtf8(partition.szOmidLabelType), c.type);
        COMN_Guid labelId(partition.OmidLabelId, partition.dwOmidLabelIdLength);
        EXPECT_EQ(labelId, medium.GetMediumId());
        EXPECT_TRUE(Has(Rsm({"attrs", PlatformWideToUtf8(name)}).output, "VelmoMediumInitialized = 01 00 00 00"));

        // A second write mount does not label again.
        ASSERT_FALSE(medium.Dismount().IsError());
        std::string before = Sha256(Image(name));
        ASSERT_FALSE(Mount(medium, true).IsError());
        ASSERT_FALSE(medium.Dismount().IsError());
        EXPECT_EQ(Sha256(Image(name)), before);

        // Outside readers: the records of the image and the label's fields.
        testsupport::ChildResult dump = RunChild({"/usr/bin/mtdump", Image(name)});
        EXPECT_EQ(dump.exitCode, 0) << dump.error;
        EXPECT_TRUE(Has(dump.output, "Obj 1, position 0, record 1, length = ")) << dump.output;
        EXPECT_TRUE(Has(dump.output, "end of tape file 1")) << dump.output;
        if (c.velmo10) {
            std::string header = RunChild({"/usr/bin/python3", VELMO10_CHECK, "dump", Image(name)}).output;
            EXPECT_TRUE(Has(header, medium.GetMediumId().ToAscii85String())) << header;
            EXPECT_TRUE(Has(header, PlatformWideToUtf8(name))) << header;
        } else {
            testsupport::ChildResult check = RunChild({"/usr/bin/python3", MTF_CHECK, Image(name), "--tape"});
            EXPECT_EQ(check.exitCode, 0) << check.output;
            EXPECT_TRUE(Has(check.output, "TAPE")) << check.output;
            // The label record alone, as the format's own decoder reads it.
            std::string image = testsupport::ReadFile(Image(name));
            ASSERT_GE(image.size(), 4u);
            uint32_t length = uint8_t(image[0]) | uint8_t(image[1]) << 8 | uint8_t(image[2]) << 16;
            testsupport::WriteFile(m_dir.file("label.bin"), image.substr(4, length));
            std::string decoded = Lower(RunChild({"/usr/bin/python3", MTF_DECODER, m_dir.file("label.bin")}).output);
            EXPECT_TRUE(Has(decoded, "{" + Lower(medium.GetMediumId().ToUuidString()))) << decoded;
        }
    }
}

TEST_F(RemovableMedia, AReadMountNeverWritesALabel)
{
    std::wstring name;
    NTMS_RemovableMedium& medium = NewMedium(&name);
    // What an earlier life of the tape left on it.
    testsupport::WriteFile(Image(name), std::string("\x04\0\0\0olds\x04\0\0\0", 12));
    std::string before = Sha256(Image(name));
    ASSERT_FALSE(Mount(medium, false).IsError());
    EXPECT_TRUE(medium.IsMounted());
    EXPECT_TRUE(medium.IsNewMedium());
    ASSERT_FALSE(medium.Dismount().IsError());
    EXPECT_EQ(Sha256(Image(name)), before);
    EXPECT_EQ(TheTapeMediaIOScript().labels, 0);
    EXPECT_TRUE(Has(Rsm({"attrs", PlatformWideToUtf8(name)}).output, "VelmoMediumInitialized = 00 00 00 00"));
}

TEST_F(RemovableMedia, PartitionStatesRefuseMountsTheyDoNotAllow)
{
    NTMS_RemovableMedium& medium = NewMedium();
    const std::string where = " WHERE logical IS NOT NULL";
    Sql("UPDATE partitions SET state = 6" + where);
    ARCH_ErrorCode status = Mount(medium, true);
    EXPECT_EQ(status.GetCode(), static_cast<uint32_t>(ARCH_MSG_PARTITION_UNALLOCATED));
    EXPECT_EQ(status.GetKind(), ARCH_KindLogic);
    Sql("UPDATE partitions SET state = 3" + where);
    status = Mount(medium, false);
    EXPECT_EQ(status.GetCode(), static_cast<uint32_t>(ARCH_MSG_PARTITION_NOT_READABLE));
    EXPECT_EQ(status.GetKind(), ARCH_KindLogic);
    Sql("UPDATE partitions SET state = 5" + where);
    {
        std::lock_guard<std::mutex> lock(TheTapeMediaIOScriptLock());
        TheTapeMediaIOScript().archiveStatus.Set(ERROR_END_OF_MEDIA, ARCH_KindTape);
    }
    AELM_SaveSet saveSet(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(COMN_Guid::kCreate), medium.GetMediumId(), L"set");
    static_cast<void>(medium.CreateArchive(saveSet, AMDM_MediumLocation::Ptr()));
    ASSERT_TRUE(medium.HasPendingRequest());
    status = Mount(medium, true);
    EXPECT_EQ(status.GetCode(), static_cast<uint32_t>(ARCH_MSG_MEDIUM_COMPLETED));
    EXPECT_FALSE(medium.IsMounted());
    EXPECT_FALSE(medium.IsWritable());
}

// ---------------------------------------------------------------------------
// Operator requests

TEST(NTMSMessages, TheOperatorRequestsAreATable)
{
    testsupport::ExpectMessageTable(NTMS_Messages(), "NTMS_MSG_", 1054500, 1054699);
    EXPECT_EQ(NTMS_MSG_INSERT_MEDIUM, 1054570);
    EXPECT_STREQ(NTMS_Messages().Name(1054620), "NTMS_MSG_FOREIGN_MEDIUM");
}

TEST_F(RemovableMedia, AnOfflineTapeAsksForItsInsertOnceAndTheNextMountEndsTheRequest)
{
    std::wstring name;
    NTMS_RemovableMedium& medium = NewMedium(&name);
    ASSERT_EQ(Rsm({"eject", PlatformWideToUtf8(name)}).exitCode, 0);
    ARCH_ErrorCode status = Mount(medium, true);
    EXPECT_EQ(status.GetCode(), static_cast<uint32_t>(ARCH_MSG_MEDIUM_OFFLINE));
    EXPECT_EQ(status.GetKind(), ARCH_KindLogic);
    std::vector<std::string> requests = OperatorRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(Has(requests[0], "request=4 state=1 message=\"Please insert the tape " + PlatformWideToUtf8(name) +
                                     " into the library"))
        << requests[0];
    GUID request{};
    ASSERT_TRUE(PlatformNtmsStore::ParseId(requests[0].substr(0, 36), request));
    NTMS_OPREQUESTINFORMATIONW info = Info(request, NTMS_OPREQUEST).Info.OpRequest;
    EXPECT_EQ(COMN_Guid(info.Arg1), COMN_Guid(Partition(name).PhysicalMedia));
    // The first library that handles DLT tapes (the offline one comes first).
    EXPECT_EQ(COMN_Guid(info.Arg2), m_factory->GetOfflineLibraryId());

    EXPECT_EQ(Mount(medium, true).GetCode(), static_cast<uint32_t>(ARCH_MSG_MEDIUM_OFFLINE));
    EXPECT_EQ(OperatorRequests().size(), 1u);

    ASSERT_EQ(Rsm({"insert", PlatformWideToUtf8(name)}).exitCode, 0);
    ASSERT_FALSE(Mount(medium, true).IsError());
    EXPECT_EQ(Info(request, NTMS_OPREQUEST).Info.OpRequest.State, static_cast<DWORD>(NTMS_OPSTATE_COMPLETE));
}

TEST_F(RemovableMedia, AWriteProtectedTapeAsksForTheProtectionToGoAndIsDismounted)
{
    std::wstring name;
    NTMS_RemovableMedium& medium = NewMedium(&name);
    ASSERT_EQ(Rsm({"wp", "on", PlatformWideToUtf8(name)}).exitCode, 0);
    ARCH_ErrorCode status = Mount(medium, true);
    EXPECT_EQ(status.GetCode(), static_cast<uint32_t>(ARCH_MSG_WRITE_PROTECTED));
    EXPECT_EQ(status.GetKind(), ARCH_KindLogic);
    EXPECT_FALSE(medium.IsMounted());
    std::vector<std::string> requests = OperatorRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(
        Has(requests[0], "request=5 state=1 message=\"The tape " + PlatformWideToUtf8(name) + " is write protected"))
        << requests[0];
    EXPECT_EQ(TheTapeMediaIOScript().labels, 0);
    // A read mount of the protected tape is fine.
    EXPECT_FALSE(Mount(medium, false).IsError());
    ASSERT_FALSE(medium.Dismount().IsError());
    ASSERT_EQ(Rsm({"wp", "off", PlatformWideToUtf8(name)}).exitCode, 0);
    ASSERT_FALSE(Mount(medium, true).IsError());
    EXPECT_TRUE(Has(OperatorRequests()[0], "state=6"));
}

TEST_F(RemovableMedia, ImportedTapesAskTheOperatorOnce)
{
    std::wstring name;
    NTMS_RemovableMedium& medium = NewMedium(&name);
    Sql("UPDATE partitions SET state = 8 WHERE logical IS NOT NULL");
    EXPECT_FALSE(Mount(medium, false).IsError());
    ASSERT_FALSE(medium.Dismount().IsError());
    EXPECT_FALSE(Mount(medium, false).IsError());
    std::vector<std::string> requests = OperatorRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(Has(requests[0],
                    "request=5 state=1 message=\"The tape " + PlatformWideToUtf8(name) + " is foreign or imported"))
        << requests[0];
}

// ---------------------------------------------------------------------------
// Completion

TEST_F(RemovableMedia, ANearlyFullTapeIsMarkedForCompletion)
{
    Sql("UPDATE partitions SET capacity = 40000000000");
    NTMS_RemovableMedium& reread = NewMedium();
    ASSERT_FALSE(Mount(reread, true).IsError());
    EXPECT_EQ(reread.GetCompletionMarginBytes(), 1000000000u);
    struct Case {
        uint64_t free;
        bool pending;
    } cases[] = {{1000000000, false}, {999999999, true}, {0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.free);
        reread.ClearPendingRequest();
        {
            std::lock_guard<std::mutex> lock(TheTapeMediaIOScriptLock());
            TheTapeMediaIOScript().remaining = std::make_pair(0u, c.free);
        }
        EXPECT_EQ(reread.GetFreeSpace(), c.free);
        EXPECT_EQ(reread.HasPendingRequest(), c.pending);
        EXPECT_EQ(reread.GetCompletionReason(), c.pending ? NTMS_RemovableMedium::kReasonFull : 0u);
    }
    // A suspect figure is kept and reported.
    {
        std::lock_guard<std::mutex> lock(TheTapeMediaIOScriptLock());
        TheTapeMediaIOScript().remaining = std::make_pair(uint32_t(ARCH_MSG_SUSPECT_SPACE_REMAINING), uint64_t(5));
    }
    try {
        reread.GetFreeSpace();
        ADD_FAILURE();
    } catch (const COMN_Exception& e) {
        EXPECT_EQ(e.GetCode(), ARCH_MSG_SUSPECT_SPACE_REMAINING);
    }
}

TEST_F(RemovableMedia, ArchiveFailuresCompleteTheTapeByTheirKindAndTheSetting)
{
    struct Case {
        const char* what;
        int operation;  // 0 create, 1 verify after archive, 2 verify task, 3 read
        uint32_t code;
        DWORD setting;
        bool pending;
        uint32_t reason;
        bool mountedAfter;
    } cases[] = {
        {"end of media", 0, ERROR_END_OF_MEDIA, 0, true, 112, false},
        {"hard write error, setting 0", 0, ERROR_CRC, 0, false, 0, false},
        {"hard write error, setting 1", 0, ERROR_CRC, 1, true, 23, false},
        {"hard write error, setting 2", 0, ERROR_CRC, 2, true, 23, false},
        {"verify read error after an archive", 1, ARCH_MSG_VERIFY_READ_ERROR, 0, true, 23, true},
        {"verify read error in a verify task", 2, ARCH_MSG_VERIFY_READ_ERROR, 1, false, 0, true},
        {"hard read error in a verify task", 2, ERROR_CRC, 1, false, 0, true},
        {"hard read error on retrieve", 3, ERROR_CRC, 1, true, 23, true},
        {"hard read error on retrieve, setting 0", 3, ERROR_CRC, 0, false, 0, true},
    };
    NTMS_RemovableMedium& medium = NewMedium();
    AELM_SaveSet saveSet(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(COMN_Guid::kCreate), medium.GetMediumId(), L"set");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        medium.ClearPendingRequest();
        RegistryTestStore::SetNumber(kArchiver, L"CompleteRsmMediumOnHardReadOrWriteError", c.setting);
        if (!medium.IsMounted()) {
            ASSERT_FALSE(Mount(medium, c.operation == 0).IsError());
        }
        {
            std::lock_guard<std::mutex> lock(TheTapeMediaIOScriptLock());
            TheTapeMediaIOScript().archiveStatus.Set(c.code, ARCH_KindTape);
        }
        ARCH_ErrorCode status;
        switch (c.operation) {
        case 0:
            status = medium.CreateArchive(saveSet, AMDM_MediumLocation::Ptr());
            break;
        case 1:
        case 2:
            status = medium.VerifyArchive(saveSet, c.operation == 1, false);
            break;
        default:
            status = medium.ReadArchive(saveSet, false, false);
            break;
        }
        EXPECT_EQ(status.GetCode(), c.code);
        EXPECT_EQ(medium.HasPendingRequest(), c.pending);
        EXPECT_EQ(medium.GetCompletionReason(), c.reason);
        EXPECT_EQ(medium.IsMounted(), c.mountedAfter);
    }
}

TEST_F(RemovableMedia, CancelMountEndsOnlyTheWaitingMountOfItsOwnTape)
{
    // One drive only: the second drive is disabled.
    ASSERT_EQ(Rsm({"disable", "drive", "Drive 1"}).exitCode, 0);
    NTMS_RemovableMedium& holder = NewMedium();
    NTMS_RemovableMedium& waiting = NewMedium();
    NTMS_RemovableMedium& other = NewMedium();
    ASSERT_FALSE(Mount(holder, true).IsError());

    // The mounts wait for the cancel and the dismount, however long a loaded
    // machine takes to get there, not for a time of their own.
    const uint32_t kUntilEnded = 120000;
    std::atomic<uint32_t> waitingStatus{1};
    std::atomic<uint32_t> otherStatus{1};
    std::thread first([&] { waitingStatus = Mount(waiting, false, nullptr, kUntilEnded).GetCode(); });
    std::thread second([&] { otherStatus = Mount(other, false, nullptr, kUntilEnded).GetCode(); });
    // Both mounts are queued.
    EXPECT_TRUE(testsupport::AwaitCondition([&] {
        size_t queued = 0;
        for (const GUID& id : Ids(NTMS_LIBREQUEST)) {
            queued += Info(id, NTMS_LIBREQUEST).Info.LibRequest.State == NTMS_LM_QUEUED;
        }
        return queued == 2;
    }));
    EXPECT_FALSE(waiting.CancelMount().IsError());
    first.join();
    EXPECT_EQ(waitingStatus.load(), static_cast<uint32_t>(ERROR_CANCELLED));
    EXPECT_EQ(otherStatus.load(), 1u);
    // The other tape's mount still waits and gets the drive once it is free.
    ASSERT_FALSE(holder.DismountMedium(0).IsError());
    second.join();
    EXPECT_EQ(otherStatus.load(), 0u);
}

// ---------------------------------------------------------------------------
// Start-up

TEST_F(RemovableMedia, AWritableStartDismountsOwnTapesLeftInDrivesAndReallocatesOwnImports)
{
    std::wstring left;
    std::wstring deferred;
    NTMS_RemovableMedium& leftMedium = NewMedium(&left);
    NTMS_RemovableMedium& deferredMedium = NewMedium(&deferred);
    ASSERT_FALSE(Mount(leftMedium, true).IsError());
    ASSERT_FALSE(Mount(deferredMedium, true).IsError());
    ASSERT_FALSE(deferredMedium.Dismount().IsError());
    LeaveMounted(leftMedium);
    GUID leftDrive = Info(Partition(left).PhysicalMedia, NTMS_PHYSICAL_MEDIA).Info.PhysicalMedia.Location;
    GUID deferredDrive = Info(Partition(deferred).PhysicalMedia, NTMS_PHYSICAL_MEDIA).Info.PhysicalMedia.Location;
    ASSERT_EQ(Info(leftDrive, NTMS_DRIVE).Info.Drive.State, static_cast<DWORD>(NTMS_DRIVESTATE_MOUNTED));
    ASSERT_EQ(Info(deferredDrive, NTMS_DRIVE).Info.Drive.State, static_cast<DWORD>(NTMS_DRIVESTATE_DISMOUNTABLE));

    // Two written images come back: one the system labelled (a tape given
    // back since), one not.
    std::wstring returned;
    NTMS_RemovableMedium& returnedMedium = NewMedium(&returned);
    ASSERT_FALSE(Mount(returnedMedium, true).IsError());
    ASSERT_FALSE(returnedMedium.Dismount().IsError());
    ASSERT_EQ(Rsm({"deallocate", PlatformWideToUtf8(returned)}).exitCode, 0);
    const std::string own = m_dir.file("own.tap");
    std::filesystem::copy_file(Image(returned), own);
    const std::string foreign = m_dir.file("foreign.tap");
    testsupport::WriteFile(foreign, std::string("\x04\0\0\0abcd\x04\0\0\0", 12));
    testsupport::ChildResult imported = Rsm({"import", own, "\\Archive\\DLT"});
    ASSERT_EQ(imported.exitCode, 0) << imported.error;
    std::wstring ownName = PlatformUtf8ToWide(Lines(imported.output).at(0));
    imported = Rsm({"import", foreign, "\\Archive\\DLT"});
    ASSERT_EQ(imported.exitCode, 0) << imported.error;
    std::wstring foreignName = PlatformUtf8ToWide(Lines(imported.output).at(0));
    EXPECT_EQ(Partition(ownName).State, static_cast<DWORD>(NTMS_PARTSTATE_IMPORT));
    EXPECT_EQ(PlatformWideToUtf8(Partition(ownName).szOmidLabelType), "Vesk Galvorin Archive Tape");
    EXPECT_EQ(PlatformWideToUtf8(Partition(foreignName).szOmidLabelType), "");

    // A process that died left the first tape mounted: a new start.
    m_media.clear();
    NTMS_MediumFactory restarted;
    EXPECT_EQ(restarted.Initialize(true), 0u);
    EXPECT_EQ(Info(leftDrive, NTMS_DRIVE).Info.Drive.State, static_cast<DWORD>(NTMS_DRIVESTATE_DISMOUNTABLE));
    EXPECT_EQ(Info(deferredDrive, NTMS_DRIVE).Info.Drive.State, static_cast<DWORD>(NTMS_DRIVESTATE_DISMOUNTABLE));
    EXPECT_EQ(Partition(ownName).State, static_cast<DWORD>(NTMS_PARTSTATE_ALLOCATED));
    EXPECT_EQ(Partition(foreignName).State, static_cast<DWORD>(NTMS_PARTSTATE_IMPORT));
}

TEST_F(RemovableMedia, AReadOnlyStartDismountsNothingButReallocatesAndWatchesDevices)
{
    std::wstring left;
    NTMS_RemovableMedium& leftMedium = NewMedium(&left);
    ASSERT_FALSE(Mount(leftMedium, true).IsError());
    LeaveMounted(leftMedium);
    GUID drive = Info(Partition(left).PhysicalMedia, NTMS_PHYSICAL_MEDIA).Info.PhysicalMedia.Location;
    const std::string own = m_dir.file("own.tap");
    std::filesystem::copy_file(Image(left), own);
    testsupport::ChildResult imported = Rsm({"import", own, "\\Archive\\DLT"});
    ASSERT_EQ(imported.exitCode, 0) << imported.error;
    std::wstring ownName = PlatformUtf8ToWide(Lines(imported.output).at(0));

    NTMS_Query::reset();
    std::vector<PlatformNtmsStore::Subscription> before;
    ASSERT_EQ(m_store->Subscriptions(before), 0u);
    NTMS_MediumFactory readOnly;
    EXPECT_EQ(readOnly.Initialize(false), 0u);
    EXPECT_EQ(Info(drive, NTMS_DRIVE).Info.Drive.State, static_cast<DWORD>(NTMS_DRIVESTATE_MOUNTED));
    EXPECT_EQ(Partition(ownName).State, static_cast<DWORD>(NTMS_PARTSTATE_ALLOCATED));
    std::vector<PlatformNtmsStore::Subscription> after;
    ASSERT_EQ(m_store->Subscriptions(after), 0u);
    // The three supported tape types are watched.
    EXPECT_EQ(after.size(), before.size() + 3);
}

// ---------------------------------------------------------------------------
// Questions

TEST_F(RemovableMedia, PartitionStatesAnswerTheStateQuestions)
{
    NTMS_RemovableMedium& medium = NewMedium();
    const COMN_Guid id = medium.GetMediumId();
    struct Case {
        int state;
        bool decommissioned;
        bool deallocated;
        bool complete;
    } cases[] = {
        {3, true, true, false},  {4, false, true, false}, {5, false, false, false},
        {6, false, false, true}, {7, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        Sql("UPDATE partitions SET state = " + std::to_string(c.state) + " WHERE logical IS NOT NULL");
        EXPECT_EQ(m_factory->IsMediumDecommissioned(id), c.decommissioned);
        EXPECT_EQ(m_factory->IsMediumDeallocated(id), c.deallocated);
        EXPECT_EQ(m_factory->IsMediumComplete(id), c.complete);
        EXPECT_EQ(medium.IsWritable(), c.state == 5);
    }

    const COMN_Guid unknown(COMN_Guid::kCreate);
    EXPECT_FALSE(m_factory->IsKnownMedium(unknown));
    EXPECT_EQ(m_factory->CreateMedium(unknown, L"T0001", false), nullptr);
    EXPECT_FALSE(m_factory->IsMediumIdle(unknown));
    EXPECT_FALSE(m_factory->IsMediumOnline(unknown));
    EXPECT_TRUE(m_factory->GetMediumPoolName(unknown).empty());
    for (auto question : {&NTMS_MediumFactory::IsMediumDecommissioned, &NTMS_MediumFactory::IsMediumDeallocated,
                          &NTMS_MediumFactory::IsMediumComplete}) {
        try {
            (m_factory.get()->*question)(unknown);
            ADD_FAILURE() << "answered";
        } catch (const COMN_Exception& e) {
            EXPECT_EQ(e.GetCode(), ARCH_MSG_UNKNOWN_MEDIUM);
        }
    }
}

TEST_F(RemovableMedia, LibraryAndDriveQuestionsFollowTheLibrary)
{
    std::wstring name;
    NTMS_RemovableMedium& medium = NewMedium(&name);
    const COMN_Guid id = medium.GetMediumId();
    const COMN_Guid online(Id(NTMS_LIBRARY, L"Virtual Tape Library"));
    const COMN_Guid offline = m_factory->GetOfflineLibraryId();
    EXPECT_TRUE(m_factory->IsMediumOnline(id));
    EXPECT_TRUE(medium.IsOnline());
    EXPECT_EQ(m_factory->GetLibraryIdOfMedium(id), online);
    EXPECT_TRUE(m_factory->IsMediumIdle(id));
    EXPECT_TRUE(m_factory->IsMediumEnabled(id));
    EXPECT_FALSE(m_factory->HasDriveForMedium(id));
    EXPECT_FALSE(m_factory->IsMediumPermanentlyMounted(id));
    EXPECT_TRUE(m_factory->IsOwnLibrary(online));
    EXPECT_TRUE(m_factory->IsOwnLibrary(offline));
    EXPECT_FALSE(m_factory->IsOwnLibrary(COMN_Guid(COMN_Guid::kCreate)));
    std::vector<COMN_Guid> libraries;
    EXPECT_EQ(m_factory->GetLibraryIds(libraries), 0u);
    EXPECT_EQ(libraries.size(), 2u);
    EXPECT_TRUE(m_factory->HasIdleMedium(online));
    EXPECT_EQ(m_factory->GetTotalDriveCount(), 2);
    EXPECT_EQ(m_factory->GetDriveCount(online), 2);
    EXPECT_EQ(m_factory->GetDriveCount(offline), 0);
    EXPECT_TRUE(m_factory->HasIdleDrive(COMN_Guid()));
    EXPECT_TRUE(m_factory->HasEnabledDrive(online));

    // Mounted: in a drive, not idle; both drives busy: no idle drive.
    ASSERT_FALSE(Mount(medium, true).IsError());
    NTMS_RemovableMedium& second = NewMedium();
    ASSERT_FALSE(Mount(second, true).IsError());
    EXPECT_TRUE(m_factory->HasDriveForMedium(id));
    EXPECT_FALSE(m_factory->IsMediumIdle(id));
    EXPECT_FALSE(m_factory->HasIdleDrive(COMN_Guid()));
    ASSERT_EQ(Rsm({"disable", "drive", "Drive 0"}).exitCode, 0);
    ASSERT_EQ(Rsm({"disable", "drive", "Drive 1"}).exitCode, 0);
    EXPECT_FALSE(m_factory->IsMediumEnabled(id));
    EXPECT_FALSE(m_factory->HasEnabledDrive(online));
    EXPECT_EQ(m_factory->GetTotalDriveCount(), 0);
    ASSERT_EQ(Rsm({"enable", "drive", "Drive 0"}).exitCode, 0);
    ASSERT_EQ(Rsm({"enable", "drive", "Drive 1"}).exitCode, 0);

    // A drive that is not present and a library of unsupported tapes are
    // not counted.
    Sql("UPDATE drives SET present = 0 WHERE number = 1");
    EXPECT_EQ(m_factory->GetTotalDriveCount(), 1);
    Sql("INSERT INTO objects(id, type, name) VALUES(x'00112233445566778899aabbccddeeff', 13, 'Reel');"
        "INSERT INTO media_types VALUES(x'00112233445566778899aabbccddeeff', 12345, 31);"
        "DELETE FROM library_types;"
        "INSERT INTO library_types SELECT id, x'00112233445566778899aabbccddeeff' FROM libraries");
    EXPECT_EQ(m_factory->GetTotalDriveCount(), 0);

    // Offline: no appliance context; an unreadable record answers false.
    static_cast<void>(medium.Dismount());
    static_cast<void>(second.Dismount());
    ASSERT_EQ(Rsm({"eject", PlatformWideToUtf8(name)}).exitCode, 0);
    EXPECT_FALSE(m_factory->IsMediumOnline(id));
    EXPECT_EQ(m_factory->GetLibraryIdOfMedium(id), offline);
    ASSERT_EQ(Rsm({"insert", PlatformWideToUtf8(name)}).exitCode, 0);
    EXPECT_TRUE(m_factory->IsMediumOnline(id));
    Sql("DELETE FROM objects WHERE type = 15 AND name = '" + PlatformWideToUtf8(name) + "'");
    EXPECT_FALSE(m_factory->IsMediumOnline(id));
    EXPECT_FALSE(m_factory->IsMediumEnabled(id));
}

TEST_F(RemovableMedia, TheMediumFactoryServesClassTwoThroughThisFactory)
{
    const COMN_Guid id = NewMedium().GetMediumId();
    m_media.clear();
    NTMS_MediumFactory::Register();
    AMDM_MediumFactoryBase::Initialize(true);
    uint32_t wait = 0;
    std::vector<std::wstring> pools;
    EXPECT_TRUE(AMDM_MediumFactoryBase::GetMediaPoolNames(&wait, pools));
    EXPECT_EQ(pools, std::vector<std::wstring>{kPool});
    EXPECT_EQ(AMDM_MediumFactoryBase::GetMediumClass(id), AMDM_RemovableMediumClass);
    EXPECT_TRUE(AMDM_MediumFactoryBase::IsMediumOnline(id));
    EXPECT_EQ(AMDM_MediumFactoryBase::GetMediumPoolName(id), kPool);
    EXPECT_EQ(AMDM_MediumFactoryBase::Shutdown(), 0u);
    AMDM_MediumFactoryBase::RegisterFactory(AMDM_RemovableMediumClass, nullptr);
}

TEST_F(RemovableMedia, MountPrioritiesMapToTheLibrarysScale)
{
    struct Case {
        uint32_t priority;
        int rsm;
    } cases[] = {{1, 0}, {2, 15}, {3, 7}, {4, 0}, {5, -7}, {6, -15}, {7, 0}, {0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(NTMS_RemovableMedium::MountPriority(c.priority), c.rsm) << c.priority;
    }
}

}  // namespace
