/*
 * Keeps two counts in a small mapped file that several processes share, so that a change to a
 * store shows without asking the store. Open has to come first: if it can map nothing, Begin and
 * End return at once and Settled answers false. Begin raises one count and End copies it to the
 * other.
 */
#include "private/iRegistryChangeCounter.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

iRegistryChangeCounter::~iRegistryChangeCounter()
{
    if (m_counts != nullptr) {
        ::munmap(m_counts, sizeof(Counts));
    }
}

void iRegistryChangeCounter::Open(const std::string& storePath)
{
    static_assert(std::atomic<uint64_t>::is_always_lock_free, "the counts are shared between processes");
    std::string path = storePath + "-changes";
    m_writable = true;
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_writable = false;
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
        return;
    }
    struct stat st;
    // A new file is empty and ftruncate grows it with zero bytes, so both counts start at 0. A
    // process that may only read cannot grow a short file and stays without a mapping.
    bool sized = ::fstat(fd, &st) == 0 && (st.st_size >= static_cast<off_t>(sizeof(Counts)) ||
                                           (m_writable && ::ftruncate(fd, sizeof(Counts)) == 0));
    void* mapped =
        sized ? ::mmap(nullptr, sizeof(Counts), m_writable ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED, fd, 0)
              : MAP_FAILED;
    ::close(fd);
    if (mapped != MAP_FAILED) {
        m_counts = static_cast<Counts*>(mapped);
    }
}

void iRegistryChangeCounter::Begin()
{
    if (m_counts == nullptr || !m_writable) {
        return;
    }
    // Only the holder of the write lock is ever between the two steps: counts
    // that differ now belong to a writer that died there.
    uint64_t begun = m_counts->begun.load();
    if (m_counts->ended.load() != begun) {
        m_counts->ended.store(begun);
    }
    m_counts->begun.store(begun + 1);
}

void iRegistryChangeCounter::End()
{
    if (m_counts == nullptr || !m_writable) {
        return;
    }
    m_counts->ended.store(m_counts->begun.load());
}

bool iRegistryChangeCounter::Settled(uint64_t& count) const
{
    if (m_counts == nullptr) {
        return false;
    }
    // ended is read before begun, so a change that begins between the two loads makes them differ.
    count = m_counts->ended.load();
    return m_counts->begun.load() == count;
}
