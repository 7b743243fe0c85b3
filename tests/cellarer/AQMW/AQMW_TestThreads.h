#pragma once
// Threads the service and medium thread tests run.
//
// TestService: a service named "Archive" (task 42) whose work step (and,
// when set, clean-up, what it does as an archive comes back or a medium
// thread ends, and whether it goes on after that end) is the test's
// function, run on the service thread; it lists "puppet" medium threads,
// which are created but never started, so that the test posts their
// messages into the service's mailbox itself and reads what the service
// sent them from their mailboxes, or real medium threads
// (WorkingMediumThread) that the work step creates and starts.
#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "AELM/AELM_ArchiveFileInstance.h"
#include "AQMW/AQMW_MediumThread.h"
#include "AQMW/AQMW_ServiceThread.h"
#include "COMN/COMN_Exception.h"
#include "MTHR/MTHR_MessageQueue.h"

class PuppetMediumThread : public AQMW_MediumThread {
public:
    PuppetMediumThread(const MTHR_MessageQueue& parent, const AMDM_MediumPtr& medium = AMDM_MediumPtr())
        : AQMW_MediumThread(parent, L"Puppet", medium)
    {
    }

    // The type ids of the messages the service posted to it, taken out.
    std::vector<int32_t> TakeMail()
    {
        MTHR_MessageQueue mailbox = GetMailbox();
        std::vector<int32_t> ids;
        std::unique_ptr<MTHR_MessageBase> message;
        while (mailbox.Get(message)) {
            ids.push_back(message->TypeId());
        }
        return ids;
    }

protected:
    bool IsWriteAccess() override { return false; }
    bool ProcessArchive(AMDM_MediumAutoLock&, const AMDM_MediumPtr&, const AELM_ArchiveBase::Ptr&, bool) override
    {
        return true;
    }
    int32_t OnSaveSetProgress(int32_t, uint64_t, ARCH_ErrorCode, const std::wstring&,
                              AELM_ArchiveFileInstance*) override
    {
        return 0;
    }
};

// A medium thread that marks every pending file of an archive done.
class WorkingMediumThread : public AQMW_MediumThread {
public:
    WorkingMediumThread(const MTHR_MessageQueue& parent, const AMDM_MediumPtr& medium)
        : AQMW_MediumThread(parent, L"Worker", medium)
    {
    }

    std::atomic<int> archivesProcessed{0};
    bool forWriting = true;
    bool throwInArchive = false;
    // The throw waits for this, so that a test can queue more requests
    // behind the archive at hand first.
    std::latch throwReleased{1};

protected:
    bool IsWriteAccess() override { return forWriting; }
    bool ProcessArchive(AMDM_MediumAutoLock&, const AMDM_MediumPtr&, const AELM_ArchiveBase::Ptr& archive,
                        bool) override
    {
        ++archivesProcessed;
        if (throwInArchive) {
            throwReleased.wait();
            throw COMN_Exception(4711, L"archive failed", L"test", 1);
        }
        AELM_ArchiveFileInstance* file = nullptr;
        archive->ResetIterator();
        while (archive->NextFileInState(AELM_ArchiveFileInstance::kPending, file)) {
            file->setSkipped();
        }
        return true;
    }
    int32_t OnSaveSetProgress(int32_t, uint64_t, ARCH_ErrorCode, const std::wstring&,
                              AELM_ArchiveFileInstance*) override
    {
        return 0;
    }
};

class TestService : public AQMW_ServiceThread {
public:
    explicit TestService(const MTHR_MessageQueue& parent)
        : AQMW_ServiceThread(parent, parent, L"TestService", 42, nullptr)
    {
    }

    RWWString GetServiceName() const override { return L"Archive"; }

    // Lists n puppets (on the test's thread, before the start).
    void AddPuppets(int n)
    {
        for (int i = 0; i < n; ++i) {
            puppets.emplace_back(new PuppetMediumThread(GetMailbox()));
            AddMediumThread(puppets.back());
            ids.push_back(puppets.back()->id());
        }
    }

    std::function<bool(TestService&)> run;
    std::function<bool(TestService&)> cleanup;
    std::function<void(TestService&, MSGQ_ProcessArchive*)> archived;
    std::function<void(TestService&, MSGQ_MediumFinished*)> ended;
    std::function<bool(TestService&)> carryOn;
    PuppetMediumThread& Puppet(size_t index) { return static_cast<PuppetMediumThread&>(*puppets.at(index)); }

    std::vector<MediumThreadPtr> puppets;
    std::vector<DWORD> ids;

    using AQMW_ServiceThread::AddMediumThread;
    using AQMW_ServiceThread::AddProgress;
    using AQMW_ServiceThread::ClearSuccess;
    using AQMW_ServiceThread::ParseJobTicket;
    using AQMW_ServiceThread::SetTotalBytes;
    using AQMW_ServiceThread::TakeFileLimits;

protected:
    bool RunService() override { return run ? run(*this) : false; }
    bool CleanupService(int32_t processed, int32_t failed, int32_t unprocessed, int32_t recovered) override
    {
        return cleanup ? cleanup(*this)
                       : AQMW_ServiceThread::CleanupService(processed, failed, unprocessed, recovered);
    }
    void OnArchiveProcessed(MSGQ_ProcessArchive* message) override
    {
        if (archived) archived(*this, message);
    }
    void OnMediumFinished(MSGQ_MediumFinished* message) override
    {
        if (ended) ended(*this, message);
    }
    bool ContinueAfterMediumFinished(MSGQ_MediumFinished* message) override
    {
        return carryOn ? carryOn(*this) : AQMW_ServiceThread::ContinueAfterMediumFinished(message);
    }
};
