#include "private/iAELM_SizeWalks.h"

#include <algorithm>
#include <thread>

#include "AELM/AELM_ArchiveFileInstance.h"

namespace {

// Files handed over at once and taken by a thread at once: one lock and one
// wake-up for a handful of files, not for each.
constexpr size_t kHandful = 16;
constexpr size_t kTake = 8;

}  // namespace

iAELM_SizeWalks::iAELM_SizeWalks(unsigned threads)
{
    m_queued.reserve(kHandful);
    const unsigned count = std::max(threads, 1u);
    m_threads.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        unsigned id = 0;
        HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &WalkThread, this, 0, &id));
        if (thread == nullptr) {
            break;  // fewer threads walk; Finish walks what they leave
        }
        m_threads.push_back(thread);
    }
}

unsigned iAELM_SizeWalks::WalkThread(void* walks)
{
    static_cast<iAELM_SizeWalks*>(walks)->Run();
    return 0;
}

void iAELM_SizeWalks::JoinThreads()
{
    for (HANDLE thread : m_threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    m_threads.clear();
}

iAELM_SizeWalks::~iAELM_SizeWalks()
{
    m_stopping.store(true, std::memory_order_relaxed);
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_ending = true;
    }
    m_more.notify_all();
    JoinThreads();
}

unsigned iAELM_SizeWalks::DefaultThreads()
{
    const unsigned processors = std::thread::hardware_concurrency();
    return std::clamp(processors > 1 ? processors - 1 : 1u, 1u, 3u);
}

void iAELM_SizeWalks::Add(AELM_ArchiveFileInstance* file)
{
    m_queued.push_back(file);
    if (m_queued.size() >= kHandful) {
        Publish();
    }
}

void iAELM_SizeWalks::Publish()
{
    if (m_queued.empty()) {
        return;
    }
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_files.insert(m_files.end(), m_queued.begin(), m_queued.end());
    }
    m_queued.clear();
    m_more.notify_all();
}

void iAELM_SizeWalks::Finish()
{
    Publish();
    std::vector<AELM_ArchiveFileInstance*> taken;
    while (Take(taken, false)) {
        WalkTaken(taken);
    }
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_done.wait(hold, [this] { return m_walked == m_files.size(); });
        m_ending = true;
    }
    m_more.notify_all();
    JoinThreads();
}

std::exception_ptr iAELM_SizeWalks::TakeFailure(const AELM_ArchiveFileInstance* file)
{
    const std::lock_guard<std::mutex> hold(m_lock);
    if (m_failures.empty()) {
        return nullptr;
    }
    const auto found = m_failures.find(file);
    if (found == m_failures.end()) {
        return nullptr;
    }
    std::exception_ptr failure = found->second;
    m_failures.erase(found);
    return failure;
}

size_t iAELM_SizeWalks::Walked() const
{
    const std::lock_guard<std::mutex> hold(m_lock);
    return m_walked;
}

bool iAELM_SizeWalks::Take(std::vector<AELM_ArchiveFileInstance*>& taken, bool waitForMore)
{
    taken.clear();
    std::unique_lock<std::mutex> hold(m_lock);
    if (waitForMore) {
        m_more.wait(hold, [this] { return m_ending || m_next < m_files.size(); });
    }
    if (m_ending || m_next == m_files.size()) {
        return false;
    }
    const size_t end = std::min(m_next + kTake, m_files.size());
    taken.assign(m_files.begin() + static_cast<std::ptrdiff_t>(m_next),
                 m_files.begin() + static_cast<std::ptrdiff_t>(end));
    m_next = end;
    return true;
}

void iAELM_SizeWalks::WalkTaken(const std::vector<AELM_ArchiveFileInstance*>& taken)
{
    // What the check asks first of a file; the answers stay in its cache.
    std::vector<std::pair<const AELM_ArchiveFileInstance*, std::exception_ptr>> failures;
    for (AELM_ArchiveFileInstance* file : taken) {
        if (m_stopping.load(std::memory_order_relaxed)) {
            break;
        }
        try {
            file->GetArchiveSize();
            file->GetOnlineSize();
        } catch (...) {
            failures.emplace_back(file, std::current_exception());
        }
    }
    bool all = false;
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        for (auto& failure : failures) {
            m_failures.emplace(failure.first, std::move(failure.second));
        }
        m_walked += taken.size();
        all = m_walked == m_files.size();
    }
    if (all) {
        m_done.notify_all();
    }
}

void iAELM_SizeWalks::Run()
{
    std::vector<AELM_ArchiveFileInstance*> taken;
    taken.reserve(kTake);
    while (Take(taken, true)) {
        WalkTaken(taken);
    }
}
