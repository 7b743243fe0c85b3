#pragma once
// The backup-stream walks of an archive parse's files, run ahead on a few
// threads of their own while the parse goes on taking files in (the
// registered-file server's batches, the owned folders' listings). A walk
// reads the file's backup-stream size and its information into the file's
// own cache (FLSY_FileInfo), where the parse's check then finds them; a
// walk that fails keeps its failure, which the check takes (TakeFailure)
// and handles as its own, so each file is walked once, as before. The
// check waits for every walk first (Finish): no file is walked while it is
// checked, and only the walks touch a file's information until then.
//
// The files are the caller's: each must live until Finish, or until the
// walks are destroyed, which stops them after the file each has in hand
// (the rest stay unwalked): a parse that ends early, its job folder's share
// down, waits for no file's retries but that one's.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "win32/Windows.h"

class AELM_ArchiveFileInstance;

class iAELM_SizeWalks {
public:
    // threads: how many threads of its own walk (at least one).
    explicit iAELM_SizeWalks(unsigned threads = DefaultThreads());
    ~iAELM_SizeWalks();
    iAELM_SizeWalks(const iAELM_SizeWalks&) = delete;
    iAELM_SizeWalks& operator=(const iAELM_SizeWalks&) = delete;

    // Queues the file; the queue goes to the threads a handful at a time.
    void Add(AELM_ArchiveFileInstance* file);
    // Hands what is queued to the threads now.
    void Publish();
    // Walks what is left, on the calling thread too, waits for the walks
    // under way and ends the threads. Nothing may be added afterwards.
    void Finish();
    // The failure of the file's walk, taken out (null when it walked or was
    // not walked).
    std::exception_ptr TakeFailure(const AELM_ArchiveFileInstance* file);
    // How many files were walked (their failures counted).
    size_t Walked() const;

    // One thread fewer than the processors, one to three: the parse's own
    // thread mostly waits for the server meanwhile, and helps in Finish.
    static unsigned DefaultThreads();

private:
    // Takes the next few files; false when there are none to take and the
    // walks end (or, when waitForMore is false, none are there now).
    bool Take(std::vector<AELM_ArchiveFileInstance*>& taken, bool waitForMore);
    void WalkTaken(const std::vector<AELM_ArchiveFileInstance*>& taken);
    void Run();
    static unsigned WalkThread(void* walks);
    // Waits for the threads to end and closes their handles.
    void JoinThreads();

    mutable std::mutex m_lock;
    std::condition_variable m_more;
    std::condition_variable m_done;
    std::vector<AELM_ArchiveFileInstance*> m_files;
    size_t m_next = 0;
    size_t m_walked = 0;
    bool m_ending = false;
    // Set by the destructor: each thread stops after the file in hand.
    std::atomic<bool> m_stopping{false};
    std::unordered_map<const AELM_ArchiveFileInstance*, std::exception_ptr> m_failures;
    // The caller's queue, not yet handed over (the caller's thread only).
    std::vector<AELM_ArchiveFileInstance*> m_queued;
    // Started through the platform's thread start, as every thread of the
    // programs is (its crash report needs the thread's own signal stack).
    std::vector<HANDLE> m_threads;
};
