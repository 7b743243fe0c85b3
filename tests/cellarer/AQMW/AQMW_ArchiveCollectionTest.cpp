// The archives of one pass grouped by medium, and the requests the
// collection posts into its medium threads' mailboxes (puppet threads,
// never started: the test reads their mailboxes).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AELM/AELM_PhysicalArchives.h"
#include "AQMW/AQMW_ArchiveCollection.h"
#include "AQMW/AQMW_MediumThread.h"
#include "AQMW_TestThreads.h"
#include "MSGQ/MSGQ_MediumFinished.h"
#include "MSGQ/MSGQ_MountMedium.h"
#include "MSGQ/MSGQ_ProcessArchive.h"
#include "locations/SEQM_TapeLocationWithSize.h"
#include "testsupport/MediaTest.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32PathMap.h"

namespace {

using amdmtest::kGB;

// Writes n in hexadecimal into the first eight digits, so Id(0x100) begins with 00000100 and small
// numbers give ids that are easy to order. The text is 36 characters and its terminator, within
// the 40 of the buffer.
COMN_Guid Id(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "%08x-0000-0000-0000-000000000000", n);
    return COMN_Guid(text);
}

// What waits in a thread's mailbox: "mount", "process <archive's pool>
// <recovery> <continue>", "finish".
std::vector<std::string> Requests(AQMW_MediumThread& thread)
{
    MTHR_MessageQueue mailbox(thread.GetMailbox());
    std::vector<std::string> requests;
    std::unique_ptr<MTHR_MessageBase> message;
    // Takes the messages out one by one until Get returns false, so a second call shows only what
    // was posted since the first.
    while (mailbox.Get(message)) {
        if (dynamic_cast<MSGQ_MountMedium*>(message.get()) != nullptr) {
            requests.push_back("mount");
        } else if (auto* process = dynamic_cast<MSGQ_ProcessArchive*>(message.get())) {
            auto* archive = dynamic_cast<AELM_NewArchive*>(process->GetArchive().Get());
            const std::wstring name = archive != nullptr ? archive->GetPoolName().std() : L"?";
            // The two flags print as 1 or 0: "process b 1 0" is an archive of pool b, in a
            // recovery pass, not continuing on errors.
            requests.push_back("process " + PlatformWideToUtf8(name) + " " + std::to_string(process->IsRecoveryPass()) +
                               " " + std::to_string(process->IsContinueOnError()));
        } else if (dynamic_cast<MSGQ_MediumFinished*>(message.get()) != nullptr) {
            requests.push_back("finish");
        } else {
            // A message of another kind is listed by its type number, so that it breaks the
            // comparison in the test and does not go unseen.
            requests.push_back("type " + std::to_string(message->TypeId()));
        }
    }
    return requests;
}

// Supplies three catalogued media, puppet threads for them and archives that point at them by id.
// The tests put these into a collection and then compare what it posted, read through Requests.
class ArchiveCollection : public amdmtest::MediaTest {
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        // Catalogues media 1 to 3 with the names T0001 to T0003, 100 GB each. Tests may use only
        // these numbers with Medium, NewArchive and Existing, unless they catalogue more.
        for (int n : {1, 2, 3})
            Catalogue(*removable, Id(n), 100 * amdmtest::kGB, L"T000" + std::to_wstring(n));
        AMDM_MediumFactoryBase::Initialize(true);
    }

    void TearDown() override
    {
        // The fixture's members live until its destructor, which runs after TearDown. Clearing the
        // list here lets go of the puppet threads while the base fixture is still set up.
        threads.clear();
        MediaTest::TearDown();
    }

    AMDM_MediumPtr Medium(int n)
    {
        return AMDM_MediumFactoryBase::GetMedium(Id(n), AMDM_RemovableMediumClass, ARCH_TapeItem);
    }

    AQMW_ArchiveCollection::ThreadPtr Thread(const AMDM_MediumPtr& medium)
    {
        AQMW_ArchiveCollection::ThreadPtr thread(new PuppetMediumThread(parent, medium));
        // The fixture keeps a pointer too, so a thread's mailbox can still be read after the
        // collection that used it is gone.
        threads.push_back(thread);
        return thread;
    }

    // A new archive on medium n, its pool named after it.
    static AELM_ArchiveBase::Ptr NewArchive(int n, const wchar_t* name)
    {
        // Each call creates a fresh archive id, which lets two archives on one medium be told
        // apart. Pool, time and job are the same fixed values throughout, apart from the pool's
        // name, by which Requests shows the archive.
        AELM_ArchiveBase::Ptr archive(new AELM_NewArchive(COMN_Guid(COMN_Guid::kCreate), RWTime(3900000000UL), Id(n),
                                                          name, Id(0x100), 0, L"Job"));
        // The same class and item kind that Medium() asks the factory for, so archive and medium
        // agree.
        archive->SetMediumKind(AMDM_RemovableMediumClass, ARCH_TapeItem);
        return archive;
    }

    // An archive read from medium n, starting at the block.
    static AELM_ArchiveBase::Ptr Existing(int n, const std::wstring& name, uint64_t block)
    {
        AELM_ArchiveBase::Ptr archive(new AELM_NewArchive(COMN_Guid(COMN_Guid::kCreate), RWTime(3900000000UL), Id(n),
                                                          name.c_str(), Id(0x100), 0, L"Job"));
        archive->SetMediumKind(AMDM_RemovableMediumClass, ARCH_TapeItem);
        // The block is what sets these archives apart from those of NewArchive: it gives the start
        // position that the order of processing is checked against.
        archive->SetLocation(AMDM_MediumLocation::Ptr(new SEQM_TapeLocationWithSize(block, 0, 10, 1024)));
        return archive;
    }

    // Declared before the threads, which are constructed with it: members are destroyed in reverse
    // order, so the queue outlasts the pointers in the list.
    MTHR_MessageQueue parent;
    std::vector<AQMW_ArchiveCollection::ThreadPtr> threads;
};

}  // namespace

TEST_F(ArchiveCollection, ArchivesAreFoundByOrderAndIdAndEachMediumGetsAMountItsArchivesAndAFinish)
{
    // Medium 2 is fetched and added before medium 1, so that the order of adding and the order by
    // id differ and the checks below can tell them apart.
    AMDM_MediumPtr two = Medium(2);
    AMDM_MediumPtr one = Medium(1);
    AQMW_ArchiveCollection::ThreadPtr threadTwo = Thread(two);
    AQMW_ArchiveCollection::ThreadPtr threadOne = Thread(one);
    const AELM_ArchiveBase::Ptr a = NewArchive(2, L"a");
    const AELM_ArchiveBase::Ptr b = NewArchive(1, L"b");
    const AELM_ArchiveBase::Ptr c = NewArchive(2, L"c");
    {
        AQMW_ArchiveCollection collection;
        collection.AddArchiveWithThread(two, a, threadTwo);
        collection.AddArchiveWithThread(one, b, threadOne);
        EXPECT_TRUE(collection.HasMedium(Id(2)));
        // No thread is passed here: medium 2 already has one, and the archive is counted with it.
        // That makes two for threadTwo, a and c.
        collection.AddArchiveOnMedium(two, c);
        ASSERT_EQ(collection.numArchives(), 3u);
        EXPECT_EQ(collection.GetArchive(0).Get(), a.Get());
        EXPECT_EQ(collection.GetArchive(2).Get(), c.Get());
        EXPECT_EQ(collection.GetArchive(b->GetPhysicalArchiveId()).Get(), b.Get());
        EXPECT_EQ(collection.GetMediumPtr(c->GetPhysicalArchiveId()).Get(), two.Get());
        EXPECT_EQ(collection.GetThreadArchiveCount(threadTwo->id()), 2u);

        // The last archive of a medium removed: the others are still found.
        collection.RemoveArchive(c->GetPhysicalArchiveId());
        EXPECT_FALSE(collection.HasArchive(c->GetPhysicalArchiveId()));
        EXPECT_EQ(collection.numArchives(), 2u);
        EXPECT_EQ(collection.GetArchive(a->GetPhysicalArchiveId()).Get(), a.Get());
        // Positions follow the order of adding. With c gone from the end, a stays at 0 and b at 1.
        EXPECT_EQ(collection.GetArchive(1).Get(), b.Get());
        collection.AddArchiveOnMedium(two, c);

        // Recovery on, continue on error off: these are the "1 0" in the requests expected below.
        collection.ProcessArchives(true, false);
        // Media by id: medium 1's thread first, then medium 2's.
        collection.ResetMediumCursor();
        EXPECT_EQ(collection.NextThreadId(), threadOne->id());
        EXPECT_EQ(collection.NextThreadId(), threadTwo->id());
        // Zero marks the end of the media, after one id for each of the two threads.
        EXPECT_EQ(collection.NextThreadId(), 0u);
        // No thread has this id. The count is zero and the collection logs a line, which the last
        // check of the test looks for.
        EXPECT_EQ(collection.GetThreadArchiveCount(12345), 0u);
    }
    // Read after the block has ended, because the finish is posted when the collection is
    // destroyed.
    EXPECT_EQ(Requests(*threadOne), (std::vector<std::string>{"mount", "process b 1 0", "finish"}));
    EXPECT_EQ(Requests(*threadTwo), (std::vector<std::string>{"mount", "process a 1 0", "process c 1 0", "finish"}));
    EXPECT_NE(Log().find("Could not find thread in map. Returning zero (0)"), std::string::npos);
}

// A file taken out of a parser goes into a new archive whole: taken over
// when the parser's pointer was its only owner, copied when another holds
// it too (a kept parser of another pool, a folder's chain), which keeps
// its instance as it was. Either way the archive counts its bytes once and
// holds no file twice.
TEST_F(ArchiveCollection, AFileItsPointerAloneHoldsIsTakenOverAndASharedOneIsCopied)
{
    PlatformShareTableData table;
    table.remoteShares[L"FILER"] = {{L"jobs", scratch.file("jobs"), L""}};
    table.details[L"FILER"].forkKinds = {{L"JOBS", 1}};
    // The share table is swapped for the whole process, so the earlier one is kept and set again
    // at the end. The new table leads \\FILER\jobs to the scratch folder.
    const std::shared_ptr<PlatformShareTable> previous =
        PlatformSetShareTable(std::make_shared<PlatformMemoryShareTable>(std::move(table)));
    std::filesystem::create_directories(scratch.file("jobs"));
    AQMW_ArchiveCollection collection;
    const AELM_ArchiveBase::Ptr archive = NewArchive(1, L"a");
    collection.AddArchiveWithThread(Medium(1), archive, Thread(Medium(1)));
    const COMN_Guid id = archive->GetPhysicalArchiveId();
    const auto file = [this](const char* name) {
        testsupport::WriteFile(scratch.file(std::string("jobs/") + name), std::string(1000, 'x'));
        const std::wstring path = L"\\\\FILER\\jobs\\" + PlatformUtf8ToWide(name);
        // Both files get path id 7 and file id Id(0x200) and differ only in their path. That both
        // are accepted below shows that equal ids alone do not make a duplicate.
        return AELM_ArchiveFileInstance::Ptr(
            new AELM_ArchiveFileInstance(path, true, 7, Id(0x200), AELM_ArchiveFileInstance::kOnline, path));
    };
    AELM_ArchiveFileInstance::Ptr alone = file("alone.pdf");
    // Size and path are noted before AddFile, because an instance that is taken over is left with
    // an empty path.
    const uint64_t bytes = alone->GetArchiveSize();
    const std::wstring alonePath = alone->GetPath();
    AELM_ArchiveFileInstance::Ptr shared = file("shared.pdf");
    // This second owner is what makes the file shared. Without it AddFile would take the instance
    // over, as it does with the first file.
    const AELM_ArchiveFileInstance::Ptr other = shared;

    EXPECT_TRUE(collection.AddFile(id, alone));
    EXPECT_TRUE(alone->GetPath().empty()) << "taken over";
    EXPECT_TRUE(collection.AddFile(id, shared));
    EXPECT_FALSE(collection.AddFile(id, other)) << "the archive holds it already";
    EXPECT_EQ(other->GetPath(), L"\\\\FILER\\jobs\\shared.pdf") << "copied";

    auto* added = dynamic_cast<AELM_NewArchive*>(archive.Get());
    ASSERT_NE(added, nullptr);
    // Both files hold 1000 bytes, so the total is twice the size noted for the first. Counting the
    // refused third call would make it three times.
    EXPECT_EQ(added->GetTotalFileBytes(), 2 * bytes);
    std::vector<std::wstring> held;
    AELM_ArchiveFileInstance* each = nullptr;
    // NextFile walks on from where the iterator stands, so it is set to the start first. The loop
    // collects the paths in the order the files were added.
    added->ResetIterator();
    while (added->NextFile(each)) {
        EXPECT_EQ(each->pathName().std(), each->GetPath());
        EXPECT_EQ(each->GetPathId(), 7u);
        EXPECT_EQ(each->GetFileId(), Id(0x200));
        held.push_back(each->GetPath());
    }
    EXPECT_EQ(held, (std::vector<std::wstring>{alonePath, other->GetPath()}));
    PlatformSetShareTable(previous);
}

TEST_F(ArchiveCollection, ArchivesReadFromAMediumShareItsPointerAndGoInStartOrder)
{
    AQMW_ArchiveCollection collection;
    const AELM_ArchiveBase::Ptr late = Existing(3, L"late", 500);
    const AELM_ArchiveBase::Ptr early = Existing(3, L"early", 20);
    // True for the first archive of medium 3, false for the second, whose medium the collection
    // has by then.
    EXPECT_TRUE(collection.AddArchive(late));
    EXPECT_FALSE(collection.AddArchive(early));
    EXPECT_EQ(collection.GetMediumPtr(late->GetPhysicalArchiveId()).Get(),
              collection.GetMediumPtr(early->GetPhysicalArchiveId()).Get());
    EXPECT_EQ(AMDM_MediumFactoryBase::GetHolderCount(Id(3)), 1u) << "one medium pointer for both";
    // The thread is made for the medium pointer the collection itself holds, and joins only after
    // the archives; in the first test it came along with them.
    AQMW_ArchiveCollection::ThreadPtr thread = Thread(collection.GetMediumPtr(late->GetPhysicalArchiveId()));
    collection.AddThread(thread);
    collection.ProcessArchives(false, true);
    collection.ReleaseThreads();
    // The archive at block 20 goes before the one at block 500, although it was added later. The
    // flags are "0 1" here: no recovery pass, continue on error.
    EXPECT_EQ(Requests(*thread), (std::vector<std::string>{"mount", "process early 0 1", "process late 0 1"}))
        << "no finish after ReleaseThreads";
}

TEST_F(ArchiveCollection, AnEmptyPassPostsNothing)
{
    AQMW_ArchiveCollection::ThreadPtr thread = Thread(Medium(1));
    {
        // With neither archives nor threads the pass has nothing to do and must simply return.
        AQMW_ArchiveCollection collection;
        collection.ProcessArchives(false, true);
    }
    {
        AQMW_ArchiveCollection collection;
        collection.AddThread(thread);
        collection.ProcessArchives(false, true);
        // Read while the collection still exists. The same mailbox is read again after the block,
        // and by then the collection's end has posted the finish, with no mount before it.
        EXPECT_EQ(Requests(*thread), std::vector<std::string>{}) << "a thread without archives is not mounted";
    }
    EXPECT_EQ(Requests(*thread), std::vector<std::string>{"finish"});
}
