// A service that ends while one of its medium threads still has the tape
// T0002 (mounted, waiting for it, or not yet asked to mount it), because
// an exception ended its loop or because it finished before its medium
// threads: the task still ends failed with its messages, and before it
// ends the medium thread is stopped and gives the tape back (unmounted,
// unlocked), so that the next task on the tape runs. The exception comes
// from the service's own handler as another medium thread's archive comes
// back (the copy's staging, the verify's feed) or as another medium thread
// ends (the archive's and the retrieve's retries); the medium threads run
// against the fake media of the medium factory.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "AELM/AELM_PhysicalArchives.h"
#include "AMDM/AMDM_MediumFactoryBase.h"
#include "AQMW_TestMailbox.h"
#include "AQMW_TestThreads.h"
#include "COMN/COMN_Exception.h"
#include "MSGQ/MSGQ_MediumFinished.h"
#include "MSGQ/MSGQ_ProcessArchive.h"
#include "MSGQ/MSGQ_ServiceFinished.h"
#include "MSGQ/MSGQ_ServiceResourcesAllocated.h"
#include "testsupport/MediaTest.h"
#include "testsupport/RegistryTestStore.h"
#include "win32/Win32Error.h"
#include "win32/Windows.h"

namespace {

using amdmtest::Id;
using amdmtest::kGB;

typedef std::vector<std::string> Lines;

constexpr const wchar_t* kArchiverSection = L"Software\\Vesk\\Velmo\\Settings\\Default\\Archiver";

// What the tape's medium thread is doing when the exception comes.
enum class Tape {
    mounted,         // mounted, its archive given back, nothing more asked
    waitingForLock,  // another task holds the tape
    waitingOnline,   // the tape is out of the library
    notAsked,        // started, asked nothing yet
};

// Where the service's handler throws, or (finishedEarly) where it
// finishes the task without an exception.
enum class Trigger { archiveBack, threadEnded, finishedEarly };

struct Ending {
    const char* path;
    Tape tape;
    Trigger trigger;
    bool outOfMemory;   // std::bad_alloc rather than a COMN_Exception
    Lines before;       // the task's lines once the tape thread is there
    Lines after;        // from the exception to the task's end
};

AELM_ArchiveBase::Ptr Archive(int files)
{
    AELM_ArchiveBase::Ptr archive(new AELM_ArchiveBase(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(COMN_Guid::kCreate),
                                                       RWTime(), Id(2), COMN_Guid(), 1, L"Jacket"));
    for (int n = 1; n <= files; ++n) {
        std::wstring path = L"\\\\FILER\\jobs\\J\\f" + std::to_wstring(n);
        archive->AddFile(AELM_ArchiveFileInstance(path, true, n, COMN_Guid(COMN_Guid::kCreate),
                                                  AELM_ArchiveFileInstance::kOnline, path));
    }
    return archive;
}

class ServiceEnd : public amdmtest::MediaTest {
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        RegistryTestStore::SetNumber(kArchiverSection, L"RetryTimeout", 20);
        tapeScript = Catalogue(*removable, Id(2), 10 * kGB, L"T0002");
        AMDM_MediumFactoryBase::Initialize(true);
        tape = AMDM_MediumFactoryBase::GetMedium(Id(2), AMDM_RemovableMediumClass, ARCH_TapeBlock);
        ASSERT_FALSE(tape.isNull());
    }

    void TearDown() override
    {
        StopThreads();
        tape = AMDM_MediumPtr();
        MediaTest::TearDown();
    }

    // Stops the medium threads of the tasks; one the service left running
    // is stopped as the service should have, so that the test ends either
    // way.
    void StopThreads()
    {
        for (AQMW_ServiceThread::MediumThreadPtr& thread : threads) {
            if (WaitForSingleObject(thread->GetHandle(), 0) != WAIT_OBJECT_0) {
                thread->SendAbortRequest(XGEN_TaskMessageData());
                thread->RequestFinishMedium();
            }
            thread->Stop();
        }
        threads.clear();
    }

    // A task on the tape: its medium thread made, listed and started by the
    // work step, which then asks it to mount the tape unless `mount` is
    // false, and to process the archive when there is one, and to finish
    // when `finish`.
    std::unique_ptr<TestService> Task(TestMailbox& manager, bool mount, AELM_ArchiveBase::Ptr archive, bool finish)
    {
        auto service = std::make_unique<TestService>(manager);
        service->run = [this, mount, archive, finish](TestService& self) {
            AQMW_ServiceThread::MediumThreadPtr thread(new WorkingMediumThread(self.GetMailbox(), tape));
            threads.push_back(thread);
            self.AddMediumThread(thread);
            thread->Start();
            if (mount) thread->RequestMountMedium();
            if (archive.Get() != nullptr) thread->RequestProcessArchive(tape, archive, false, true);
            if (finish) thread->RequestFinishMedium();
            return true;
        };
        return service;
    }

    // The manager's lines up to and with the line.
    static Lines ReadThrough(TestMailbox& manager, const std::string& last)
    {
        Lines lines;
        while (std::unique_ptr<MTHR_MessageBase> message = manager.Next()) {
            lines.push_back(TestMailbox::Describe(*message));
            if (lines.back() == last) break;
        }
        return lines;
    }

    std::shared_ptr<testsupport::FakeMediumScript> tapeScript;
    AMDM_MediumPtr tape;
    std::vector<AQMW_ServiceThread::MediumThreadPtr> threads;
};

const Lines kStart{"Service Thread Started", "Send Task Message 1054581 [Archive]",
                   "Service Thread Resources Allocated"};
const Lines kMounted{"Send Task Message 1054511 [T0002]", "Send Task Message 1054510",
                     "Send Task Message 1054580 [T0002, FAKE0]"};
// The tape is unmounted before the task ends, which names what failed.
const Lines kUnmounted{"Send Task Message 1054522", "Send Task Message 1054552 [T0002]", "Service Thread Finished"};
const Lines kNothingHeld{"Send Task Message 1054522", "Service Thread Finished"};

TEST_F(ServiceEnd, AServiceThatEndsStopsItsMediumThreadsFirstAndTheNextTaskOnTheMediumRuns)
{
    const Ending endings[] = {
        {"a copy's staging as an archive comes back", Tape::mounted, Trigger::archiveBack, false, kMounted,
         kUnmounted},
        {"an archive's or a retrieve's retry as another medium thread ends", Tape::mounted, Trigger::threadEnded,
         false, kMounted, kUnmounted},
        {"a verify's feed out of memory as an archive comes back", Tape::mounted, Trigger::archiveBack, true,
         kMounted, kUnmounted},
        {"while the tape's thread waits for another task's lock", Tape::waitingForLock, Trigger::threadEnded, false,
         {"Send Task Message 1054514 [T0002]"}, kNothingHeld},
        {"while the tape's thread waits for the tape to come online", Tape::waitingOnline, Trigger::archiveBack,
         false, {"Send Task Message 1054511 [T0002]", "Send Task Message 1054512 [T0002]"}, kNothingHeld},
        {"before the tape's thread was asked anything (a copy's first step)", Tape::notAsked, Trigger::archiveBack,
         false, {}, kNothingHeld},
        // (A task whose threads are stopped fails, as an aborted one does,
        // with the summary it would have sent.)
        {"a service that finishes as another medium thread ends (a copy that cannot tell its free space)",
         Tape::mounted, Trigger::finishedEarly, false, kMounted,
         {"Send Task Message 1054552 [T0002]", "Send Task Message 1054507 [0]", "Send Task Message 1054600",
          "Service Thread Finished"}},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.path);
        AMDM_MediumAutoLock otherTask;
        if (ending.tape == Tape::waitingForLock) otherTask = tape->Lock(0);
        if (ending.tape == Tape::waitingOnline) tapeScript->mountStatus = ARCH_ErrorCode(ERROR_MEDIA_OFFLINE, ARCH_KindRsm);

        TestMailbox manager;
        // The copy's retrieve thread gives its archive back and holds the
        // source for the next one; elsewhere the thread gives nothing back
        // before the exception, which another medium thread's archive or
        // end brings about (that thread is not listed here).
        const bool ownArchive = ending.tape == Tape::mounted && ending.trigger == Trigger::archiveBack;
        std::unique_ptr<TestService> failing = Task(manager, ending.tape != Tape::notAsked,
                                                    ownArchive ? Archive(1) : AELM_ArchiveBase::Ptr(), false);
        auto fail = [&ending] {
            if (ending.outOfMemory) throw std::bad_alloc();
            throw COMN_Exception(4711, L"the service's handler failed", L"test", 1);
        };
        failing->archived = [&](TestService&, MSGQ_ProcessArchive*) {
            if (ending.trigger == Trigger::archiveBack) fail();
        };
        failing->ended = [&](TestService&, MSGQ_MediumFinished*) {
            if (ending.trigger == Trigger::threadEnded) fail();
        };
        failing->carryOn = [&](TestService&) { return ending.trigger != Trigger::finishedEarly; };
        ASSERT_TRUE(failing->Start());
        EXPECT_EQ(ReadThrough(manager, kStart.back()), kStart);
        if (!ending.before.empty()) {
            EXPECT_EQ(ReadThrough(manager, ending.before.back()), ending.before);
        }
        if (!ownArchive && ending.trigger == Trigger::archiveBack) {
            failing->Post(MSGQ_ProcessArchive(0, AMDM_MediumPtr(), Archive(1), false, true));
        } else if (ending.trigger != Trigger::archiveBack) {
            failing->Post(MSGQ_MediumFinished(0, COMN_Guid()));
        }
        EXPECT_EQ(manager.ReadThrough(MSGQ_ServiceFinished::kTypeId), ending.after);
        EXPECT_FALSE(failing->IsSuccess());
        // By the task's end the thread has ended and given the tape back.
        ASSERT_EQ(threads.size(), 1u);
        bool released = WaitForSingleObject(threads.back()->GetHandle(), 0) == WAIT_OBJECT_0;
        EXPECT_TRUE(released) << "the medium thread runs on";
        {
            std::lock_guard<std::mutex> guard(tapeScript->lock);
            EXPECT_FALSE(tapeScript->mounted);
            released = released && !tapeScript->mounted;
            tapeScript->mountStatus = ARCH_ErrorCode();  // back online
        }
        otherTask.ReleaseNow();
        try {
            tape->Lock(0).ReleaseNow();
        } catch (const COMN_Exception&) {
            ADD_FAILURE() << "the tape is still locked";
            released = false;
        }
        failing->Stop();
        if (!released) {
            // The next task would wait for the tape.
            StopThreads();
            continue;
        }

        TestMailbox nextManager;
        AELM_ArchiveBase::Ptr archive = Archive(2);
        std::unique_ptr<TestService> next = Task(nextManager, true, archive, true);
        ASSERT_TRUE(next->Start());
        EXPECT_EQ(nextManager.ReadThrough(MSGQ_ServiceFinished::kTypeId).back(), "Service Thread Finished");
        EXPECT_TRUE(next->IsSuccess());
        EXPECT_EQ(archive->CountFilesInState3(), 2u);
        next->Stop();
        StopThreads();
    }
}

}  // namespace
