// Raw archives on a disk medium: the layout as an outside reader sees it,
// archive numbers, verify and retrieve with their failures, on shares of a
// scratch folder (forks as named streams).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "AELM/AELM_SaveSet.h"
#include "AMDM/AMDM_StartedArchive.h"
#include "ARCH/ARCH_ErrorInjector.h"
#include "ARCH/ARCH_Messages.h"
#include "DiskMediaTest.h"
#include "EDSK/EDSK_RawDiskIO.h"
#include "locations/EDSK_DiskLocation.h"

using edsktest::W;

namespace {

// The events the listener got: (event, status code).
struct Listener : AELM_SaveSetCallback {
    int32_t OnSaveSetProgress(int32_t event, uint64_t, ARCH_ErrorCode status, const std::wstring&,
                              AELM_ArchiveFileInstance* file) override
    {
        events.emplace_back(event, status.GetCode());
        if (onFile && file != nullptr) {
            onFile(event, *file);
        }
        return event == abortAt ? 3 : 0;
    }
    int32_t ReportStatistics(SEQM_IOStatistics&) override { return 0; }

    std::vector<std::pair<int32_t, uint32_t>> events;
    int32_t abortAt = -1;
    // Called with each file's event before it is answered.
    std::function<void(int32_t, AELM_ArchiveFileInstance&)> onFile;
};

struct Entry {
    std::string relative;  // below jobs/J1
    bool isFile;
};

void SetStream(const std::string& path, const std::string& name, const std::string& content)
{
    const std::string value = content + std::string(1, '\0');
    ASSERT_EQ(::setxattr(path.c_str(), ("user.DosStream." + name + ":$DATA").c_str(), value.data(), value.size(), 0),
              0);
}

class RawArchives : public edsktest::DiskMediaTest {
protected:
    void SetUp() override
    {
        DiskMediaTest::SetUp();
        SetDiskArchivePath(L"\\\\FILER\\arch1");
        EDSK_MediumFactory factory;
        factory.Initialize(true);
        mediumId = EDSK_MediumFactory::GetDiskPaths().begin()->first;
        // The job: a folder with its contents, a.pdf beside a.pdf.bak, a
        // file with Macintosh streams.
        Online("docs/x.txt", "x in docs");
        Online("a.pdf", std::string(70000, 'p') + "end");
        Online("a.pdf.bak", "older");
        Online("mac.txt", "mac data");
        SetStream(scratch.file("jobs/J1/mac.txt"), "AFP_AfpInfo",
                  std::string("AFP\0\0\0\1\0", 8) + std::string(52, 'i'));
        SetStream(scratch.file("jobs/J1/mac.txt"), "AFP_Resource", "resource fork");
        entries = {{"docs", false}, {"docs/x.txt", true}, {"a.pdf", true}, {"a.pdf.bak", true}, {"mac.txt", true}};
    }

    void Online(const std::string& relative, const std::string& content)
    {
        const std::string path = scratch.file("jobs/J1/" + relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        testsupport::WriteFile(path, content);
    }

    static std::wstring Windows(const std::string& relative)
    {
        std::wstring path = L"\\\\FILER\\jobs\\J1\\" + W(relative);
        std::replace(path.begin(), path.end(), L'/', L'\\');
        return path;
    }

    std::unique_ptr<AELM_SaveSet> SaveSet(const std::wstring& name = L"J1")
    {
        auto saveSet = std::make_unique<AELM_SaveSet>(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(COMN_Guid::kCreate),
                                                      mediumId, name.c_str());
        saveSet->SetMediumKind(1, ARCH_DiskMedium);
        const std::vector<std::wstring> metadata = {
            L"Version",     L"1.0",   L"Physical Archive Id", saveSet->GetPhysicalArchiveId().ToUuidWString(),
            L"Jacket Name", L"Jöb 1", L"Next Medium Name",    L""};
        saveSet->AddMetadata(metadata.begin(), metadata.end());
        uint64_t pathId = 1;
        for (const Entry& entry : entries) {
            saveSet->AddFile(AELM_ArchiveFileInstance(Windows(entry.relative), entry.isFile, pathId++,
                                                      COMN_Guid(COMN_Guid::kCreate), 0, Windows(entry.relative)));
        }
        saveSet->SetCallback(&listener);
        return saveSet;
    }

    // Writes a save set of the job; the status must be success.
    std::unique_ptr<AELM_SaveSet> Written(const std::wstring& name = L"J1")
    {
        std::unique_ptr<AELM_SaveSet> saveSet = SaveSet(name);
        const ARCH_ErrorCode status = raw.WriteArchive(*saveSet, AMDM_MediumLocation::Ptr());
        EXPECT_FALSE(status.IsError()) << status.ToString();
        return saveSet;
    }

    // The archived copy of an entry in the written save set.
    std::string CopyOf(AELM_SaveSet& saveSet, const std::string& relative)
    {
        const std::wstring location = saveSet.GetLocation()->toString();
        std::string path = scratch.file("arch1/" + PlatformWideToUtf8(location) + "/" + relative);
        std::replace(path.begin(), path.end(), '\\', '/');
        return path;
    }

    // Files of a folder tree, relative name -> content.
    static std::map<std::string, std::string> Tree(const std::string& folder)
    {
        std::map<std::string, std::string> files;
        for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string relative = std::filesystem::relative(item.path(), folder).string();
            files[relative] = item.is_regular_file() ? testsupport::ReadFile(item.path().string()) : "<folder>";
        }
        return files;
    }

    // The python checker's verdict on a written save set.
    std::string Check(AELM_SaveSet& saveSet)
    {
        nlohmann::json spec;
        spec["medium"] = scratch.file("arch1");
        spec["location"] = PlatformWideToUtf8(saveSet.GetLocation()->toString());
        spec["root"] = PlatformWideToUtf8(saveSet.GetCommonRootPath(false));
        for (const std::wstring& item : saveSet.GetMetadata()) {
            spec["metadata"].push_back(PlatformWideToUtf8(item));
        }
        saveSet.ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        while (saveSet.NextFile(file)) {
            std::string source = PlatformWideToUtf8(file->GetPath().substr(std::wstring(L"\\\\FILER\\jobs\\").size()));
            std::replace(source.begin(), source.end(), '\\', '/');
            spec["entries"].push_back({{"source", scratch.file("jobs/" + source)},
                                       {"location", PlatformWideToUtf8(file->GetLocation()->toString())},
                                       {"isFile", file->IsFile()},
                                       {"crc", file->crcWhenArchived()},
                                       {"hasFork", source == "J1/mac.txt"}});
        }
        std::ofstream(scratch.file("spec.json")) << spec.dump();
        testsupport::ChildResult python =
            testsupport::RunChild({PYTHON3, RAW_ARCHIVE_CHECK, scratch.file("spec.json")});
        return python.output + python.error;
    }

    // Arms the private injection entry of the nth copy (from 1) to fail
    // its reads' checkth check with error 23.
    static void FailReadOfCopy(int nth, int check = 1)
    {
        auto copies = std::make_shared<int>(0);
        EDSK_RawDiskIO::SetInjectorSetup([copies, nth, check](ARCH_ErrorInjector& entry) {
            if (++*copies == nth) {
                ARCH_ErrorCounter& counter = entry.Counter(ARCH_CounterDiskRead);
                counter.m_enabled = 1;
                counter.m_maximum = 1;
                counter.m_countdown = check;
            }
        });
    }

    // A save set to retrieve the written one: its files carry what the
    // catalogue recorded (location, CRC, size).
    std::unique_ptr<AELM_SaveSet> RetrieveSet(AELM_SaveSet& written)
    {
        std::unique_ptr<AELM_SaveSet> retrieve = SaveSet();
        retrieve->SetLocation(written.GetLocation());
        written.ResetIterator();
        AELM_ArchiveFileInstance* recorded = nullptr;
        while (written.NextFile(recorded)) {
            retrieve->ResetIterator();
            AELM_ArchiveFileInstance* file = nullptr;
            while (retrieve->NextFile(file)) {
                if (file->GetPath() == recorded->GetPath()) {
                    file->SetLocation(recorded->GetLocation());
                    file->SetCrc(recorded->crcWhenArchived());
                    file->setFileSize(recorded->fileSize());
                    file->setModifiedDateWhenArchived(recorded->modifiedDateWhenArchived());
                }
            }
        }
        listener.events.clear();
        return retrieve;
    }

    // The record of the save set's start, empty when there is none.
    static AMDM_StartedArchive RecordOf(const AELM_SaveSet& saveSet)
    {
        for (const AMDM_StartedArchive& started : AMDM_StartedArchive::Recorded()) {
            if (started.GetArchiveId() == saveSet.GetPhysicalArchiveId().ToUuidWString()) {
                return started;
            }
        }
        return AMDM_StartedArchive();
    }

    COMN_Guid mediumId;
    EDSK_RawDiskIO raw{L"\\\\FILER\\arch1\\"};
    Listener listener;
    std::vector<Entry> entries;
};

const std::vector<std::pair<int32_t, uint32_t>> kNoEvents;

// Last-write times in nanoseconds since 1970 (multiples of 100: a file
// time's unit).
void SetModified(const std::string& path, int64_t nanoseconds)
{
    const struct timespec time = {nanoseconds / 1000000000, nanoseconds % 1000000000};
    const struct timespec times[2] = {time, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

int64_t Modified(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

TEST_F(RawArchives, AnArchiveIsAPlainTreeWithItsMetadataAsAnOutsideReaderSeesIt)
{
    std::unique_ptr<AELM_SaveSet> saveSet = Written();
    EXPECT_EQ(saveSet->GetLocation()->toString(), L"J1\\1");
    EXPECT_EQ(saveSet->GetBlockSize(), 1024u);
    EXPECT_EQ(saveSet->CountFilesInState2(), entries.size());
    EXPECT_EQ(Check(*saveSet), "ok\n");
    EXPECT_EQ(listener.events.front(), std::make_pair(0, 0u));
    EXPECT_EQ(listener.events.back(), std::make_pair(2, 0u));
    EXPECT_EQ(listener.events.size(), entries.size() + 2);

    // A second archive goes to 2; a stray 3 makes the third one go to 4.
    EXPECT_EQ(Written()->GetLocation()->toString(), L"J1\\2");
    std::filesystem::create_directories(scratch.file("arch1/J1/3"));
    EXPECT_EQ(Written()->GetLocation()->toString(), L"J1\\4");
}

TEST_F(RawArchives, AllNumbersTakenOrNothingToArchiveWriteNothing)
{
    for (int i = 1; i <= 1000; ++i) {
        std::filesystem::create_directories(scratch.file("arch1/J1/" + std::to_string(i)));
    }
    std::unique_ptr<AELM_SaveSet> saveSet = SaveSet();
    EXPECT_EQ(raw.WriteArchive(*saveSet, AMDM_MediumLocation::Ptr()).GetCode(), ARCH_MSG_ARCHIVE_EXISTS);
    const std::vector<std::pair<int32_t, uint32_t>> both = {{0, ARCH_MSG_ARCHIVE_EXISTS}, {2, ARCH_MSG_ARCHIVE_EXISTS}};
    EXPECT_EQ(listener.events, both);

    entries.clear();
    listener.events.clear();
    std::unique_ptr<AELM_SaveSet> empty = SaveSet(L"J2");
    EXPECT_EQ(raw.WriteArchive(*empty, AMDM_MediumLocation::Ptr()).GetCode(), ARCH_MSG_ARCHIVE_NOT_CREATED);
    EXPECT_FALSE(std::filesystem::exists(scratch.file("arch1/J2")));
}

// An archive the catalogue does not record is discarded: its folder and
// metadata files go, and the job's folder with them when that write made
// it; an archive written before stays, and so does an archive whose write
// found its place taken (it made nothing).
TEST_F(RawArchives, DiscardingRemovesOnlyWhatTheWriteOfThatArchiveMade)
{
    std::unique_ptr<AELM_SaveSet> alone = Written();
    EXPECT_FALSE(raw.DiscardArchive(*alone).IsError());
    EXPECT_FALSE(std::filesystem::exists(scratch.file("arch1/J1"))) << "the job folder the write made";

    std::unique_ptr<AELM_SaveSet> kept = Written();
    std::unique_ptr<AELM_SaveSet> second = Written();
    ASSERT_EQ(second->GetLocation()->toString(), L"J1\\2");
    EXPECT_FALSE(raw.DiscardArchive(*kept).IsError()) << "not the last write: nothing";
    EXPECT_FALSE(raw.DiscardArchive(*second).IsError());
    EXPECT_EQ(Tree(scratch.file("arch1/J1")).count("2"), 0u);
    EXPECT_FALSE(std::filesystem::exists(scratch.file("arch1/J1/meta1.2.txt")));
    EXPECT_FALSE(std::filesystem::exists(scratch.file("arch1/J1/rootpath.2.txt")));
    EXPECT_TRUE(std::filesystem::exists(scratch.file("arch1/J1/meta1.1.txt")));
    EXPECT_EQ(Check(*kept), "ok\n");

    for (int i = 2; i <= 1000; ++i) {
        std::filesystem::create_directories(scratch.file("arch1/J1/" + std::to_string(i)));
    }
    std::unique_ptr<AELM_SaveSet> refused = SaveSet();
    ASSERT_EQ(raw.WriteArchive(*refused, AMDM_MediumLocation::Ptr()).GetCode(), ARCH_MSG_ARCHIVE_EXISTS);
    EXPECT_FALSE(raw.DiscardArchive(*refused).IsError());
    EXPECT_TRUE(std::filesystem::exists(scratch.file("arch1/J1/1000")));
    EXPECT_EQ(Check(*kept), "ok\n");
}

// Before it writes into it, a write records what it made (the archive
// folder, the job's folder when it made that, the metadata files beside,
// the header metadata as the mark of its archive); a discard removes it
// only while the folder's name still leads to the folder the write made
// and the mark names its archive: a folder another writer put in its
// place stays with everything beside it, also one that got the same file
// number. The record goes with the discard.
TEST_F(RawArchives, AWriteRecordsWhatItMadeAndADiscardRemovesItOnlyWhileItIsTheSame)
{
    const std::wstring arch1 = L"\\\\FILER\\arch1\\";
    std::unique_ptr<AELM_SaveSet> first = Written();
    const AMDM_StartedArchive recorded = RecordOf(*first);
    EXPECT_EQ(recorded.GetMediumFolder(), arch1);
    EXPECT_EQ(recorded.GetMade().path, arch1 + L"J1\\1");
    EXPECT_EQ(recorded.GetParent().path, arch1 + L"J1") << "the write made the job's folder";
    EXPECT_EQ(recorded.GetCompanions(),
              (std::vector<std::wstring>{arch1 + L"J1\\meta1.1.txt", arch1 + L"J1\\rootpath.1.txt"}));
    EXPECT_EQ(recorded.GetMarkPath(), arch1 + L"J1\\meta1.1.txt");
    EXPECT_EQ(recorded.GetMarkText(), L"Physical Archive Id=" + first->GetPhysicalArchiveId().ToUuidWString());
    EXPECT_TRUE(recorded.StillMade());

    // Another writer's folder in the place of the second archive's.
    std::unique_ptr<AELM_SaveSet> second = Written();
    EXPECT_FALSE(RecordOf(*second).GetParent().IsSet()) << "the job's folder was there";
    std::filesystem::rename(scratch.file("arch1/J1/2"), scratch.file("arch1/J1/2 gone"));
    std::filesystem::create_directories(scratch.file("arch1/J1/2"));
    testsupport::WriteFile(scratch.file("arch1/J1/2/theirs.txt"), "another writer's");
    EXPECT_FALSE(RecordOf(*second).StillMade());
    EXPECT_FALSE(raw.DiscardArchive(*second).IsError());
    EXPECT_EQ(testsupport::ReadFile(scratch.file("arch1/J1/2/theirs.txt")), "another writer's");
    EXPECT_TRUE(std::filesystem::exists(scratch.file("arch1/J1/meta1.2.txt")));
    EXPECT_TRUE(RecordOf(*second).IsEmpty()) << "the record went with the discard";

    // The third archive's folder number come back for another archive,
    // whose header metadata is beside it now.
    std::unique_ptr<AELM_SaveSet> third = Written();
    const std::string meta = scratch.file("arch1/J1/meta1.3.txt");
    testsupport::WriteFile(meta, "\xEF\xBB\xBFVersion=1.0\r\nPhysical Archive Id=" +
                                     COMN_Guid(COMN_Guid::kCreate).ToUuidString() + "\r\n");
    EXPECT_TRUE(RecordOf(*third).StillMade());
    EXPECT_FALSE(raw.DiscardArchive(*third).IsError());
    EXPECT_EQ(Tree(scratch.file("arch1/J1/3")).size(), entries.size());
    EXPECT_TRUE(std::filesystem::exists(meta));

    // Header metadata written in part (a full disk) names no archive: the
    // folder's identity decides, and the fourth archive goes.
    std::unique_ptr<AELM_SaveSet> fourth = Written();
    testsupport::WriteFile(scratch.file("arch1/J1/meta1.4.txt"), "\xEF\xBB\xBFVersion=1.0\r\n");
    EXPECT_FALSE(raw.DiscardArchive(*fourth).IsError());
    for (const char* gone : {"arch1/J1/4", "arch1/J1/meta1.4.txt", "arch1/J1/rootpath.4.txt"}) {
        EXPECT_FALSE(std::filesystem::exists(scratch.file(gone))) << gone;
    }

    // A mark that cannot be read (a folder in its place) tells neither
    // way: nothing goes, and the record stays for the next start. (The
    // fourth archive's number is free again.)
    std::unique_ptr<AELM_SaveSet> fifth = Written();
    ASSERT_EQ(RecordOf(*fifth).GetMade().path, arch1 + L"J1\\4");
    const std::string unreadable = scratch.file("arch1/J1/meta1.4.txt");
    std::filesystem::remove(unreadable);
    std::filesystem::create_directories(unreadable);
    EXPECT_TRUE(raw.DiscardArchive(*fifth).IsError());
    EXPECT_EQ(Tree(scratch.file("arch1/J1/4")).size(), entries.size());
    EXPECT_FALSE(RecordOf(*fifth).IsEmpty()) << "the record stays for the next start";
    EXPECT_EQ(Check(*first), "ok\n");
}

// A write that never ended (its process killed after the first copy) left
// its folder with a file, its metadata and the record of its start; the
// record's removal takes exactly that: the archive written before, and a
// folder of another writer that no record names, stay.
TEST_F(RawArchives, TheLeftoversOfAWriteThatNeverEndedGoByItsRecordAndNothingElse)
{
    std::unique_ptr<AELM_SaveSet> kept = Written();
    auto copies = std::make_shared<int>(0);
    EDSK_RawDiskIO::SetInjectorSetup([copies](ARCH_ErrorInjector&) {
        if (++*copies == 2) {
            throw std::runtime_error("the process ends here");
        }
    });
    std::unique_ptr<AELM_SaveSet> killed = SaveSet();
    EXPECT_THROW(static_cast<void>(raw.WriteArchive(*killed, AMDM_MediumLocation::Ptr())), std::runtime_error);
    EDSK_RawDiskIO::SetInjectorSetup(nullptr);
    EXPECT_EQ(Tree(scratch.file("arch1/J1/2")).size(), 1u) << "the first copy";
    EXPECT_TRUE(std::filesystem::exists(scratch.file("arch1/J1/meta1.2.txt")));
    std::filesystem::create_directories(scratch.file("arch1/J1/3/docs"));

    const AMDM_StartedArchive recorded = RecordOf(*killed);
    ASSERT_FALSE(recorded.IsEmpty());
    EXPECT_FALSE(recorded.Remove().IsError());
    for (const char* gone : {"arch1/J1/2", "arch1/J1/meta1.2.txt", "arch1/J1/rootpath.2.txt"}) {
        EXPECT_FALSE(std::filesystem::exists(scratch.file(gone))) << gone;
    }
    EXPECT_TRUE(std::filesystem::exists(scratch.file("arch1/J1/3/docs")));
    EXPECT_EQ(Check(*kept), "ok\n");
    EXPECT_FALSE(recorded.Remove().IsError()) << "a second removal finds nothing to do";
    EXPECT_EQ(Check(*kept), "ok\n");
}

// Two writers of one job name on one medium folder (two installations
// whose disk pools name the same share), started together, many times:
// each takes a number of its own, or fails and is discarded (the catalogue
// holds it not) without taking anything of the other's along. Every
// archive written stays whole with its own metadata, and nothing else is
// left in the job's folder.
TEST_F(RawArchives, TwoWritersOfOneJobNameNeverDestroyEachOthersArchive)
{
    EDSK_RawDiskIO second{L"\\\\FILER\\arch1\\"};
    EDSK_RawDiskIO* const writers[2] = {&raw, &second};
    int bothWritten = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::wstring name = L"J" + std::to_wstring(round);
        Listener listeners[2];
        std::unique_ptr<AELM_SaveSet> sets[2];
        ARCH_ErrorCode results[2];
        for (int i = 0; i < 2; ++i) {
            sets[i] = SaveSet(name);
            sets[i]->SetCallback(&listeners[i]);
        }
        std::latch start(2);
        auto write = [&](int i) {
            start.arrive_and_wait();
            results[i] = writers[i]->WriteArchive(*sets[i], AMDM_MediumLocation::Ptr());
            if (results[i].IsError()) {
                static_cast<void>(writers[i]->DiscardArchive(*sets[i]));
            }
        };
        std::thread other(write, 1);
        write(0);
        other.join();

        std::set<std::string> expected = {};
        for (int i = 0; i < 2; ++i) {
            if (results[i].IsError()) {
                continue;
            }
            const std::string location = PlatformWideToUtf8(sets[i]->GetLocation()->toString());
            const std::string number = location.substr(location.find('\\') + 1);
            expected.insert(number);
            expected.insert("meta1." + number + ".txt");
            expected.insert("rootpath." + number + ".txt");
            EXPECT_FALSE(writers[i]->VerifyArchive(*sets[i], false, false).IsError()) << location;
            EXPECT_EQ(sets[i]->CountFilesInState3(), entries.size()) << location;
            const std::string meta = scratch.file("arch1/" + PlatformWideToUtf8(name) + "/meta1." + number + ".txt");
            EXPECT_NE(
                testsupport::ReadFile(meta).find(PlatformWideToUtf8(sets[i]->GetPhysicalArchiveId().ToUuidWString())),
                std::string::npos)
                << location;
        }
        ASSERT_FALSE(expected.empty()) << results[0].ToString() << " " << results[1].ToString();
        bothWritten += expected.size() == 6 ? 1 : 0;
        std::set<std::string> found;
        for (const auto& item :
             std::filesystem::directory_iterator(scratch.file("arch1/" + PlatformWideToUtf8(name)))) {
            found.insert(item.path().filename().string());
        }
        ASSERT_EQ(found, expected);
    }
    EXPECT_GT(bothWritten, 0);
}

// Folders that no entry names are made for the files below them in every
// write, also in one that takes the number of a discarded archive (its
// folders went with it) and begins in the folder where that one ended.
TEST_F(RawArchives, AWriteInTheNumberOfADiscardedOneMakesItsFoldersAgain)
{
    for (const char* name : {"x/a.txt", "y/b.txt", "y/c.txt", "z/d.txt"}) {
        Online(name, name);
    }
    entries = {{"x/a.txt", true}, {"y/b.txt", true}};
    std::unique_ptr<AELM_SaveSet> discarded = Written();
    ASSERT_FALSE(raw.DiscardArchive(*discarded).IsError());
    entries = {{"y/c.txt", true}, {"z/d.txt", true}};
    std::unique_ptr<AELM_SaveSet> again = Written();
    ASSERT_EQ(again->GetLocation()->toString(), L"J1\\1");
    EXPECT_EQ(again->CountFilesInState2(), entries.size());
    EXPECT_EQ(testsupport::ReadFile(CopyOf(*again, "y/c.txt")), "y/c.txt");
    EXPECT_EQ(testsupport::ReadFile(CopyOf(*again, "z/d.txt")), "z/d.txt");
    EXPECT_FALSE(raw.VerifyArchive(*again, false, false).IsError());
}

TEST_F(RawArchives, AJacketNameThatClimbsStaysInsideTheMediumAndVerifies)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* folder;
    };
    for (const Case& c : {Case{L"a/../b", L"a_.._b"}, Case{L"..", L"_"}, Case{L"c:\\x\ty", L"c__x_y"}}) {
        SCOPED_TRACE(PlatformWideToUtf8(c.name));
        std::unique_ptr<AELM_SaveSet> saveSet = Written(c.name);
        EXPECT_EQ(saveSet->GetLocation()->toString(), std::wstring(c.folder) + L"\\1");
        if (c.folder[0] == L'a') {
            EXPECT_EQ(Check(*saveSet), "ok\n");
        }
        EXPECT_FALSE(raw.VerifyArchive(*saveSet, false, false).IsError());
        EXPECT_EQ(saveSet->CountFilesInState3(), entries.size());
    }
    EXPECT_FALSE(std::filesystem::exists(scratch.file("b")));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.file("arch1")), {}), 3);
}

TEST_F(RawArchives, VerifyCountsMismatchesAndStopsAtAHardReadErrorUnlessToldToGoOn)
{
    std::unique_ptr<AELM_SaveSet> saveSet = Written();
    listener.events.clear();
    ASSERT_FALSE(raw.VerifyArchive(*saveSet, false, false).IsError());
    EXPECT_EQ(saveSet->CountFilesInState3(), entries.size());

    // A truncated copy: its file fails with 1054069 and the pass with 1054038.
    std::unique_ptr<AELM_SaveSet> second = Written();
    std::filesystem::resize_file(CopyOf(*second, "a.pdf"), 100);
    listener.events.clear();
    EXPECT_EQ(raw.VerifyArchive(*second, false, false).GetCode(), ARCH_MSG_SOME_FILES_FAILED);
    EXPECT_EQ(second->CountFilesInState4(), 1u);
    EXPECT_EQ(second->CountFilesInState3(), entries.size() - 1);
    EXPECT_NE(std::find(listener.events.begin(), listener.events.end(),
                        std::make_pair(4, uint32_t(ARCH_MSG_VERIFY_SIZE_MISMATCH))),
              listener.events.end());
    EXPECT_EQ(listener.events.back(), std::make_pair(5, uint32_t(ARCH_MSG_SOME_FILES_FAILED)));

    // A changed byte of the same size: 1054021.
    std::unique_ptr<AELM_SaveSet> third = Written();
    testsupport::WriteFile(CopyOf(*third, "a.pdf.bak"), "OLDER");
    EXPECT_EQ(raw.VerifyArchive(*third, false, false).GetCode(), ARCH_MSG_SOME_FILES_FAILED);

    // A hard read error at the second file: without going on, every file
    // not verified yet fails with (1054022, 2).
    for (bool goOn : {false, true}) {
        SCOPED_TRACE(goOn ? "going on" : "stopping");
        std::unique_ptr<AELM_SaveSet> fourth = Written();
        FailReadOfCopy(2);
        listener.events.clear();
        const ARCH_ErrorCode status = raw.VerifyArchive(*fourth, false, goOn);
        EDSK_RawDiskIO::SetInjectorSetup(nullptr);
        size_t verified = fourth->CountFilesInState3();
        if (goOn) {
            EXPECT_EQ(status.GetCode(), ARCH_MSG_SOME_FILES_FAILED);
            EXPECT_EQ(verified, entries.size() - 1);
        } else {
            EXPECT_EQ(status.GetCode(), ARCH_MSG_VERIFY_READ_ERROR);
            EXPECT_EQ(status.GetKind(), ARCH_KindTape);
            EXPECT_EQ(verified, 1u);
            EXPECT_EQ(fourth->CountFilesInState5(), entries.size() - 2);
            EXPECT_EQ(fourth->CountFilesInState2(), 0u) << "nothing is left as if unread";
        }
        EXPECT_EQ(listener.events.back().first, 5);
        EXPECT_EQ(listener.events.back().second, status.GetCode());
    }
}

TEST_F(RawArchives, RetrieveBringsBackDataStreamsAndTimesAsTheyWere)
{
    std::unique_ptr<AELM_SaveSet> saveSet = Written();
    std::filesystem::rename(scratch.file("jobs/J1"), scratch.file("jobs/J1.orig"));
    std::unique_ptr<AELM_SaveSet> retrieve = RetrieveSet(*saveSet);
    EXPECT_FALSE(raw.RetrieveArchive(*retrieve, false, true).IsError());
    EXPECT_EQ(retrieve->CountFilesInState2(), entries.size());
    EXPECT_EQ(listener.events.back(), std::make_pair(8, 0u));

    testsupport::ChildResult diff =
        testsupport::RunChild({"/usr/bin/diff", "-r", scratch.file("jobs/J1.orig"), scratch.file("jobs/J1")});
    EXPECT_EQ(diff.exitCode, 0) << diff.output << diff.error;
    // Streams, the times of files and folders (to the 100 ns a file time
    // holds) and the recorded CRCs as Python reads them.
    std::string crcs;
    retrieve->ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (retrieve->NextFile(file)) {
        if (file->IsFile()) {
            crcs += " " + std::to_string(file->crcWhenArchived());
        }
    }
    const char* script =
        "import os, sys, zlib\n"
        "old, new = sys.argv[1], sys.argv[2]\n"
        "def streams(p): return {n: os.getxattr(p, n) for n in os.listxattr(p) if n.startswith('user.DosStream.')}\n"
        "def fork(p):\n"
        "    try: return os.getxattr(p, 'user.DosStream.AFP_Resource:$DATA')[:-1]\n"
        "    except OSError: return b''\n"
        "crcs = []\n"
        "for name in ['docs/x.txt', 'a.pdf', 'a.pdf.bak', 'mac.txt', 'docs']:\n"
        "    a, b = os.path.join(old, name), os.path.join(new, name)\n"
        "    assert streams(a) == streams(b), name\n"
        "    assert os.stat(a).st_mtime_ns // 100 == os.stat(b).st_mtime_ns // 100, name\n"
        "    if os.path.isdir(b): continue\n"
        "    crcs.append(zlib.crc32(open(b, 'rb').read() + fork(b)))\n"
        "print(' '.join(str(c) for c in sorted(crcs)))\n";
    testsupport::ChildResult python =
        testsupport::RunChild({PYTHON3, "-c", script, scratch.file("jobs/J1.orig"), scratch.file("jobs/J1")});
    ASSERT_EQ(python.exitCode, 0) << python.error;
    std::vector<uint32_t> ours;
    std::istringstream in(crcs);
    for (uint32_t crc; in >> crc;) {
        ours.push_back(crc);
    }
    std::sort(ours.begin(), ours.end());
    std::string expected;
    for (uint32_t crc : ours) {
        expected += (expected.empty() ? "" : " ") + std::to_string(crc);
    }
    EXPECT_EQ(python.output, expected + "\n");
}

TEST_F(RawArchives, AFailedRetrieveLeavesTheOnlineFileAndNoTemporary)
{
    std::unique_ptr<AELM_SaveSet> saveSet = Written();
    const std::map<std::string, std::string> online = Tree(scratch.file("jobs/J1"));
    const std::map<std::string, std::string> archived = Tree(scratch.file("arch1/J1/1"));

    // Overwrite off: every existing online file fails with 1054020; both
    // sides stay as they were.
    std::unique_ptr<AELM_SaveSet> refused = RetrieveSet(*saveSet);
    EXPECT_EQ(raw.RetrieveArchive(*refused, false, true).GetCode(), ARCH_MSG_SOME_FILES_FAILED);
    EXPECT_EQ(refused->CountFilesInState4(), 4u) << "the four files; the folder opens in place";
    EXPECT_NE(Log().find("Failed to get file "), std::string::npos);
    EXPECT_EQ(Tree(scratch.file("jobs/J1")), online);
    EXPECT_EQ(Tree(scratch.file("arch1/J1/1")), archived);

    struct Case {
        const char* what;
        std::function<void()> damage;
        uint32_t code;
    };
    const std::string copy = CopyOf(*saveSet, "a.pdf");
    const Case cases[] = {
        {"a corrupted copy", [&] { testsupport::WriteFile(copy, std::string(70000, 'q') + "end"); },
         ARCH_MSG_RETRIEVED_CRC_MISMATCH},
        {"a read error in the middle",
         [&] {
             testsupport::WriteFile(copy, std::string(70000, 'p') + "end");
             FailReadOfCopy(3, 3);
         },
         ERROR_CRC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.damage();
        std::unique_ptr<AELM_SaveSet> retrieve = RetrieveSet(*saveSet);
        EXPECT_EQ(raw.RetrieveArchive(*retrieve, true, true).GetCode(), ARCH_MSG_SOME_FILES_FAILED);
        EDSK_RawDiskIO::SetInjectorSetup(nullptr);
        EXPECT_EQ(retrieve->CountFilesInState4(), 1u);
        EXPECT_EQ(retrieve->CountFilesInState2(), entries.size() - 1);
        retrieve->ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        while (retrieve->NextFile(file)) {
            if (file->isFailed()) {
                EXPECT_EQ(file->GetPath(), Windows("a.pdf"));
                EXPECT_EQ(file->GetStatus().GetCode(), c.code);
            }
        }
        EXPECT_EQ(Tree(scratch.file("jobs/J1")), online) << "the online file as it was, no temporary beside it";
    }
}

// Links lead out of the job to outside/: the folder docs is one (planted
// before: the folder and its file are refused), a.pdf is one to an outside
// file (replaced as a name), and the job folder itself becomes one once
// a.pdf came back (the files after it still go to the folder the retrieve
// holds). Nothing outside changes.
TEST_F(RawArchives, ARetrieveWritesNothingThroughALink)
{
    namespace fs = std::filesystem;
    std::unique_ptr<AELM_SaveSet> saveSet = Written();
    const std::string outside = scratch.file("outside");
    fs::create_directories(outside + "/docs");
    testsupport::WriteFile(outside + "/docs/x.txt", "outside x");
    testsupport::WriteFile(outside + "/a.pdf", "outside a");
    testsupport::WriteFile(outside + "/mac.txt", "outside mac");
    fs::remove_all(scratch.file("jobs/J1/docs"));
    fs::remove(scratch.file("jobs/J1/a.pdf"));
    fs::create_symlink(outside + "/docs", scratch.file("jobs/J1/docs"));
    fs::create_symlink(outside + "/a.pdf", scratch.file("jobs/J1/a.pdf"));
    const std::map<std::string, std::string> before = Tree(outside);

    std::unique_ptr<AELM_SaveSet> retrieve = RetrieveSet(*saveSet);
    listener.onFile = [&](int32_t, AELM_ArchiveFileInstance& file) {
        if (file.GetPath() == Windows("a.pdf")) {
            fs::rename(scratch.file("jobs/J1"), scratch.file("jobs/J1.held"));
            fs::create_symlink(outside, scratch.file("jobs/J1"));
        }
    };
    EXPECT_EQ(raw.RetrieveArchive(*retrieve, true, true).GetCode(), ARCH_MSG_SOME_FILES_FAILED);
    listener.onFile = nullptr;
    retrieve->ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (retrieve->NextFile(file)) {
        const bool refused = file->GetPath().find(L"docs") != std::wstring::npos;
        EXPECT_EQ(file->GetState(), refused ? AELM_ArchiveFileInstance::kFailed : AELM_ArchiveFileInstance::kDone)
            << PlatformWideToUtf8(file->GetPath());
        EXPECT_EQ(file->GetStatus().GetCode(), refused ? uint32_t(ERROR_CANT_RESOLVE_FILENAME) : 0u)
            << PlatformWideToUtf8(file->GetPath());
    }
    EXPECT_EQ(Tree(outside), before);
    EXPECT_FALSE(fs::is_symlink(scratch.file("jobs/J1.held/a.pdf")));
    EXPECT_EQ(testsupport::ReadFile(scratch.file("jobs/J1.held/a.pdf")), std::string(70000, 'p') + "end");
    EXPECT_EQ(testsupport::ReadFile(scratch.file("jobs/J1.held/mac.txt")), "mac data");
    for (const auto& [name, content] : Tree(scratch.file("jobs/J1.held"))) {
        EXPECT_EQ(name.find(".~velmo"), std::string::npos) << name;
    }
}

TEST_F(RawArchives, FoldersKeepTheirTimesInTheArchiveAndAfterARetrieveAlsoOneWithErrors)
{
    Online("docs/sub/y.txt", "y in sub");
    entries.insert(entries.begin() + 1, {Entry{"docs/sub", false}, Entry{"docs/sub/y.txt", true}});
    const std::map<std::string, int64_t> folders = {{"docs", 1000000000123456700}, {"docs/sub", 1100000000765432100}};
    for (const auto& [folder, time] : folders) {
        SetModified(scratch.file("jobs/J1/" + folder), time);
    }
    std::unique_ptr<AELM_SaveSet> saveSet = Written();
    for (const auto& [folder, time] : folders) {
        EXPECT_EQ(Modified(CopyOf(*saveSet, folder)), time) << "archived copy of " << folder;
    }

    std::filesystem::rename(scratch.file("jobs/J1"), scratch.file("jobs/J1.orig"));
    std::unique_ptr<AELM_SaveSet> retrieve = RetrieveSet(*saveSet);
    EXPECT_FALSE(raw.RetrieveArchive(*retrieve, false, true).IsError());
    for (const auto& [folder, time] : folders) {
        EXPECT_EQ(Modified(scratch.file("jobs/J1/" + folder)), time) << folder;
    }

    // A file below both folders fails (its copy changed); its temporary
    // file came and went, the folders' times stay the archived ones.
    testsupport::WriteFile(CopyOf(*saveSet, "docs/sub/y.txt"), "Y in sub");
    std::unique_ptr<AELM_SaveSet> failing = RetrieveSet(*saveSet);
    EXPECT_EQ(raw.RetrieveArchive(*failing, true, true).GetCode(), ARCH_MSG_SOME_FILES_FAILED);
    EXPECT_EQ(failing->CountFilesInState4(), 1u);
    for (const auto& [folder, time] : folders) {
        EXPECT_EQ(Modified(scratch.file("jobs/J1/" + folder)), time) << folder;
    }
}

TEST_F(RawArchives, AFolderCopyWhoseTimeMovedComesBackWithTheCataloguesTime)
{
    // As in archives whose folder copies took the time of the archive's
    // writing: the catalogue's time, in whole seconds, wins.
    SetModified(scratch.file("jobs/J1/docs"), 1000000000123456700);
    std::unique_ptr<AELM_SaveSet> saveSet = Written();
    SetModified(CopyOf(*saveSet, "docs"), 1500000000000000000);
    std::filesystem::rename(scratch.file("jobs/J1"), scratch.file("jobs/J1.orig"));
    std::unique_ptr<AELM_SaveSet> retrieve = RetrieveSet(*saveSet);
    EXPECT_FALSE(raw.RetrieveArchive(*retrieve, false, true).IsError());
    EXPECT_EQ(Modified(scratch.file("jobs/J1/docs")), 1000000000000000000);
}

// Names that differ only in letter case are one name on the medium, as
// paths find them: a file never replaces an archived file of the same name
// in another case (whichever comes second fails with 1054020 and the first
// one's copy stays), and a folder named in another case is the folder
// already made. The archive holds what the done files say and verifies.
TEST_F(RawArchives, ANameInAnotherLetterCaseNeverReplacesAnArchivedFile)
{
    Online("docs/X.txt", "X in docs");
    Online("A.PDF", "A upper");
    Online("DOCS/y.txt", "y in DOCS");
    entries.push_back({"docs/X.txt", true});
    entries.push_back({"A.PDF", true});
    entries.push_back({"DOCS/y.txt", true});
    std::unique_ptr<AELM_SaveSet> saveSet = SaveSet();
    EXPECT_EQ(raw.WriteArchive(*saveSet, AMDM_MediumLocation::Ptr()).GetCode(), ARCH_MSG_SOME_FILES_FAILED);

    std::map<std::string, std::string> done;  // upper-case name -> online content
    size_t denied = 0;
    saveSet->ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (saveSet->NextFile(file)) {
        std::string relative = PlatformWideToUtf8(file->GetPath().substr(Windows("").size()));
        std::replace(relative.begin(), relative.end(), '\\', '/');
        std::string upper = relative;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        if (file->isFailed()) {
            EXPECT_EQ(file->GetStatus().GetCode(), uint32_t(ARCH_MSG_OVERWRITE_DENIED)) << relative;
            ++denied;
            continue;
        }
        EXPECT_TRUE(file->isDone()) << relative;
        EXPECT_EQ(done.count(upper), 0u) << relative << ": two files written to one name";
        done[upper] = file->IsFile() ? testsupport::ReadFile(scratch.file("jobs/J1/" + relative)) : "<folder>";
    }
    EXPECT_EQ(denied, 2u) << "x.txt or X.txt, a.pdf or A.PDF";
    std::map<std::string, std::string> archived;
    for (const auto& [name, content] : Tree(scratch.file("arch1/J1/1"))) {
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        EXPECT_EQ(archived.count(upper), 0u) << name << ": one name in two letter cases";
        archived[upper] = content;
    }
    EXPECT_EQ(archived, done);
    EXPECT_FALSE(raw.VerifyArchive(*saveSet, false, false).IsError());
    EXPECT_EQ(saveSet->CountFilesInState3(), done.size());
}

// The archive folder removed while the write goes on, after its first
// file: the files after it find their folders missing and make them again
// from the archive folder's path, as a new write would, so they are
// written and verify; the first file's copy went with the folder and fails
// the verify.
TEST_F(RawArchives, AnArchiveFolderRemovedDuringTheWriteIsMadeAgainForTheFilesAfterIt)
{
    // The files after the first lie in a folder the write has not made yet.
    for (const char* name : {"x/a.txt", "y/b.txt", "y/c.txt"}) {
        Online(name, name);
    }
    entries = {{"x/a.txt", true}, {"y/b.txt", true}, {"y/c.txt", true}};
    std::unique_ptr<AELM_SaveSet> saveSet = SaveSet();
    const std::string archive = scratch.file("arch1/J1/1");
    std::wstring first;
    listener.onFile = [&](int32_t event, AELM_ArchiveFileInstance& file) {
        if (event == 1 && first.empty()) {
            first = file.GetPath();
            std::filesystem::remove_all(archive);
        }
    };
    EXPECT_FALSE(raw.WriteArchive(*saveSet, AMDM_MediumLocation::Ptr()).IsError());
    listener.onFile = nullptr;
    EXPECT_EQ(saveSet->CountFilesInState2(), entries.size());
    EXPECT_TRUE(RecordOf(*saveSet).StillMade()) << "the record names the folder made again";
    // The folders made again are no failure: nothing is logged as one.
    EXPECT_EQ(Log().find("Unable to create directory within archive"), std::string::npos) << Log();
    EXPECT_EQ(raw.VerifyArchive(*saveSet, false, true).GetCode(), ARCH_MSG_SOME_FILES_FAILED);
    EXPECT_EQ(saveSet->CountFilesInState3(), entries.size() - 1);
    saveSet->ResetIterator();
    AELM_ArchiveFileInstance* file = nullptr;
    while (saveSet->NextFile(file)) {
        EXPECT_EQ(file->isFailed(), file->GetPath() == first) << PlatformWideToUtf8(file->GetPath());
    }
}

// The archive folder removed during the write, and the job's folder put
// back as a link: the folder made again lies beyond the link, which no
// examination from the medium's folder passes, so it cannot be told from
// another's. The write keeps no record of the folder that went either
// (kept, its discard failed on the link at every try and the record
// stayed): a discard removes nothing and fails not, as for a write whose
// folder cannot be examined from the start.
TEST_F(RawArchives, AFolderMadeAgainThatCannotBeExaminedLeavesNoRecordOfTheOneThatWent)
{
    entries = {{"docs/x.txt", true}, {"a.pdf", true}};
    std::unique_ptr<AELM_SaveSet> saveSet = SaveSet();
    const std::string job = scratch.file("arch1/J1");
    const std::string moved = scratch.file("arch1/moved");
    bool replaced = false;
    listener.onFile = [&](int32_t event, AELM_ArchiveFileInstance&) {
        if (event == 1 && !replaced) {
            replaced = true;
            ASSERT_FALSE(RecordOf(*saveSet).IsEmpty());
            std::filesystem::remove_all(job + "/1");
            std::filesystem::rename(job, moved);
            std::filesystem::create_directory_symlink("moved", job);
        }
    };
    static_cast<void>(raw.WriteArchive(*saveSet, AMDM_MediumLocation::Ptr()));
    listener.onFile = nullptr;
    ASSERT_TRUE(replaced);
    ASSERT_TRUE(std::filesystem::is_directory(moved + "/1")) << "made again beyond the link";
    EXPECT_TRUE(RecordOf(*saveSet).IsEmpty()) << "no record of the folder that went";
    EXPECT_FALSE(raw.DiscardArchive(*saveSet).IsError());
    EXPECT_TRUE(RecordOf(*saveSet).IsEmpty());
    EXPECT_TRUE(std::filesystem::is_directory(moved + "/1")) << "nothing goes that cannot be told";

    // A write that begins behind the link records nothing either.
    std::unique_ptr<AELM_SaveSet> behind = SaveSet();
    static_cast<void>(raw.WriteArchive(*behind, AMDM_MediumLocation::Ptr()));
    EXPECT_TRUE(std::filesystem::is_directory(moved + "/2"));
    EXPECT_TRUE(RecordOf(*behind).IsEmpty());
}
