// Archives in .bkf files of a disk medium ("mtf:" pools): the medium hands
// kinds 7 and 8 to the sequential media I/O the tape layer installs. A job
// is written, fully verified by a medium rebuilt as after a restart, and
// retrieved; the independent checker (tests/tape/CMTF/mtf_check.py) reads
// the .bkf and extracts its files. The test takes a few seconds: labelling
// a new .bkf keeps media family ids apart in time, and the checker is a
// Python run.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <filesystem>
#include <map>
#include <memory>

#include "AELM/AELM_SaveSet.h"
#include "AMDM/AMDM_SequentialMediaIOMaker.h"
#include "ARCH/ARCH_Messages.h"
#include "CMTF/CMTF_TapeFormat.h"
#include "DiskMediaTest.h"
#include "EDSK/EDSK_DiskMedium.h"
#include "SEQM/SEQM_SequentialMediaIO.h"

using edsktest::W;

namespace {

const wchar_t kMediumPath[] = L"\\\\FILER\\arch1\\";
const wchar_t kJobs[] = L"\\\\FILER\\jobs\\";
const char kStream[] = "user.DosStream.AFP_Resource:$DATA";

class MtfDiskArchives : public edsktest::DiskMediaTest {
protected:
    void SetUp() override
    {
        DiskMediaTest::SetUp();
        RegistryTestStore::SetText(L"Software\\Vesk\\Velmo", L"CurrentRelease", L"1.0");
        SEQM_InstallSequentialMediaIO();
        CMTF_InstallTapeFormat();
        SetDiskArchivePath(L"\\\\FILER\\arch1");
        factory.Initialize(true);
        mediumId = EDSK_MediumFactory::GetDiskPaths().begin()->first;
        Online("J1/a.txt", "alpha");
        Online("J1/sub/b.bin", std::string(70000, 'b') + "end");
        Online("J1/sub/c.pdf", "%PDF-1.4 charlie");
        const std::string fork = std::string("resource fork of c") + '\0';
        ASSERT_EQ(::setxattr(scratch.file("jobs/J1/sub/c.pdf").c_str(), kStream, fork.data(), fork.size(), 0), 0);
    }

    void TearDown() override
    {
        AMDM_SetSequentialMediaIOMaker(AMDM_SequentialMediaIOMaker());
        DiskMediaTest::TearDown();
    }

    void Online(const std::string& relative, const std::string& content)
    {
        const std::string path = scratch.file("jobs/" + relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteFile(path, content);
    }

    static std::wstring Windows(const std::string& relative)
    {
        std::wstring path = kJobs + W(relative);
        std::replace(path.begin(), path.end(), L'/', L'\\');
        return path;
    }

    // A medium of the path, as the medium factory makes one.
    std::unique_ptr<EDSK_DiskMedium> Medium()
    {
        std::unique_ptr<EDSK_DiskMedium> medium(
            static_cast<EDSK_DiskMedium*>(factory.CreateMedium(mediumId, kMediumPath, false)));
        EXPECT_EQ(medium->AllocateMediaIO(), 0u);
        return medium;
    }

    static ARCH_ErrorCode Mount(EDSK_DiskMedium& medium, bool forWrite)
    {
        std::wstring drive;
        SEQM_StreamBuffer* stream = nullptr;
        return medium.Mount(forWrite, 0, 0, drive, stream);
    }

    // A new archive of the job for an "mtf:" pool.
    std::unique_ptr<AELM_SaveSet> SaveSet()
    {
        auto saveSet = std::make_unique<AELM_SaveSet>(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(COMN_Guid::kCreate),
                                                      mediumId, L"J1");
        saveSet->SetMediumKind(1, ARCH_DiskFileItem);
        const std::vector<std::wstring> metadata = {L"Version", L"1.0", L"Jacket Name", L"J1"};
        saveSet->AddMetadata(metadata.begin(), metadata.end());
        for (const std::string& file : files) {
            saveSet->AddFile(AELM_ArchiveFileInstance(Windows(file), true, 0, COMN_Guid(), 0, Windows(file)));
        }
        return saveSet;
    }

    // What the catalogue gives back of a written archive: the locations
    // from their stored texts (no medium kind: the location decides), every
    // file with its recorded CRC, size and time, reached below newRoot.
    static std::unique_ptr<AELM_SaveSet> Recorded(AELM_SaveSet& written, const std::wstring& newRoot)
    {
        auto saveSet = std::make_unique<AELM_SaveSet>(written.GetPhysicalArchiveId(), written.GetLogicalArchiveId(),
                                                      written.GetMediumId(), written.GetName().c_str());
        saveSet->SetLocation(AMDM_MediumLocation::Create(written.GetLocation()->ToStoredForm()));
        written.ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        while (written.NextFile(file)) {
            const std::wstring archived = file->pathName().std();
            AELM_ArchiveFileInstance copy(archived, true, 0, COMN_Guid(), 0,
                                          newRoot + archived.substr(std::wstring(kJobs).size()));
            copy.SetLocationFromText(file->GetLocation()->ToStoredForm());
            copy.SetCrc(file->crcWhenArchived());
            copy.setFileSize(file->fileSize());
            copy.setModifiedDateWhenArchived(file->modifiedDateWhenArchived());
            saveSet->AddFile(copy);
        }
        return saveSet;
    }

    static std::string Stream(const std::string& path)
    {
        char value[256];
        const ssize_t size = ::getxattr(path.c_str(), kStream, value, sizeof value);
        return size <= 0 ? std::string() : std::string(value, size_t(size));
    }

    EDSK_MediumFactory factory;
    COMN_Guid mediumId;
    const std::vector<std::string> files = {"J1/a.txt", "J1/sub/b.bin", "J1/sub/c.pdf"};
};

TEST_F(MtfDiskArchives, AJobIsWrittenToABkfVerifiedRetrievedAndTheCheckerReadsIt)
{
    std::unique_ptr<EDSK_DiskMedium> writer = Medium();
    ASSERT_FALSE(Mount(*writer, true).IsError());
    std::unique_ptr<AELM_SaveSet> written = SaveSet();
    ARCH_ErrorCode status = writer->CreateArchive(*written, AMDM_MediumLocation::Ptr());
    ASSERT_EQ(status.GetCode(), 0u) << status.ToString();
    EXPECT_EQ(written->CountFilesInState2(), files.size());
    EXPECT_EQ(written->GetLocation()->type(), ARCH_DiskFileItem);

    // One .bkf of the archive's name and id in the medium folder, no plain tree.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.file("arch1"))) {
        names.push_back(entry.path().filename().string());
    }
    ASSERT_EQ(names, std::vector<std::string>{"J1_" + written->GetPhysicalArchiveId().ToUuidString() + ".bkf"});
    const std::string bkf = scratch.file("arch1/" + names[0]);

    // The size the medium plans with for such an archive covers what was written.
    uint64_t bytes = 0;
    for (const std::string& file : files)
        bytes += std::filesystem::file_size(scratch.file("jobs/" + file));
    const uint64_t estimate = writer->EstimateArchiveSize(ARCH_DiskFileItem, bytes, 3, 2);
    EXPECT_GE(estimate, std::filesystem::file_size(bkf));
    EXPECT_EQ(writer->EstimateArchiveSize(ARCH_TapeItem, bytes, 3, 2), estimate);
    // The format keeps room for one more file than asked.
    const uint64_t left = writer->GetSpaceLeftAfterArchive(ARCH_DiskFileItem, bytes, 3, 2, estimate + 4096);
    EXPECT_GT(left, 0u);
    EXPECT_LT(left, 4096u);
    EXPECT_EQ(writer->GetSpaceLeftAfterArchive(ARCH_DiskFileItem, bytes, 3, 2, estimate), 0u);
    EXPECT_FALSE(writer->Dismount().IsError());
    writer.reset();

    // A medium rebuilt as after a restart, with the catalogue's block size.
    std::unique_ptr<EDSK_DiskMedium> reader = Medium();
    reader->SetBlockSize(0);
    EXPECT_EQ(reader->GetBlockSize(), 1024u);
    ASSERT_FALSE(Mount(*reader, false).IsError());
    std::unique_ptr<AELM_SaveSet> verify = Recorded(*written, kJobs);
    verify->ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (verify->NextFile(file))
        file->setDone();
    status = reader->VerifyArchive(*verify, true, false);
    EXPECT_EQ(status.GetCode(), 0u) << status.ToString();
    EXPECT_EQ(verify->CountFilesInState3(), files.size());

    std::unique_ptr<AELM_SaveSet> retrieve = Recorded(*written, L"\\\\FILER\\jobs\\back\\");
    status = reader->ReadArchive(*retrieve, false, false);
    EXPECT_EQ(status.GetCode(), 0u) << status.ToString();
    const auto diff =
        testsupport::RunChild({"/usr/bin/diff", "-r", scratch.file("jobs/J1"), scratch.file("jobs/back/J1")});
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
    EXPECT_EQ(Stream(scratch.file("jobs/back/J1/sub/c.pdf")), Stream(scratch.file("jobs/J1/sub/c.pdf")));

    const auto check = testsupport::RunChild({PYTHON3, MTF_CHECK, bkf, "--extract", scratch.file("extract")});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_NE(check.output.find("errors: 0"), std::string::npos) << check.output;
    std::map<std::string, std::string> extracted;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.file("extract"))) {
        if (entry.is_regular_file())
            extracted[entry.path().filename().string()] = testsupport::ReadFile(entry.path().string());
    }
    EXPECT_EQ(extracted["a.txt"], "alpha");
    EXPECT_EQ(extracted["b.bin"], std::string(70000, 'b') + "end");
    EXPECT_EQ(extracted["c.pdf"], "%PDF-1.4 charlie");
    EXPECT_EQ(extracted["c.pdf:AFP_Resource:$DATA"] + '\0', Stream(scratch.file("jobs/J1/sub/c.pdf")));
}

TEST_F(MtfDiskArchives, ArchivesWrittenOneAfterTheOtherInOneMountEachGetABkfOfTheirOwn)
{
    std::unique_ptr<EDSK_DiskMedium> writer = Medium();
    ASSERT_FALSE(Mount(*writer, true).IsError());
    std::unique_ptr<AELM_SaveSet> first = SaveSet();
    std::unique_ptr<AELM_SaveSet> second = SaveSet();
    ARCH_ErrorCode status = writer->CreateArchive(*first, AMDM_MediumLocation::Ptr());
    ASSERT_EQ(status.GetCode(), 0u) << status.ToString();
    status = writer->CreateArchive(*second, first->GetLocation());
    ASSERT_EQ(status.GetCode(), 0u) << status.ToString();
    EXPECT_EQ(second->CountFilesInState2(), files.size());
    EXPECT_FALSE(writer->Dismount().IsError());
    for (AELM_SaveSet* saveSet : {first.get(), second.get()}) {
        const std::string bkf = scratch.file("arch1/J1_" + saveSet->GetPhysicalArchiveId().ToUuidString() + ".bkf");
        const auto check = testsupport::RunChild({PYTHON3, MTF_CHECK, bkf});
        EXPECT_EQ(check.exitCode, 0) << check.output;
    }
}

}  // namespace
