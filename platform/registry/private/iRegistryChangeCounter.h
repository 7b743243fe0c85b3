#pragma once
// A count of the changes made to a store, kept beside it in a small file
// that every process of the store maps, so that "did anything change?"
// costs a memory read and no database query. Writers count a change in two
// steps inside their write transaction (begun, then ended after the commit
// or rollback), so a reader that sees the two equal knows no change is
// under way; a writer that died between the two is repaired by the next.
#include <atomic>
#include <cstdint>
#include <string>

class iRegistryChangeCounter {
public:
    iRegistryChangeCounter() = default;
    ~iRegistryChangeCounter();
    iRegistryChangeCounter(const iRegistryChangeCounter&) = delete;
    iRegistryChangeCounter& operator=(const iRegistryChangeCounter&) = delete;

    // Maps the counter file of the store at storePath (created when
    // missing); without it every question goes to the store.
    void Open(const std::string& storePath);

    // Called while holding the store's write lock, around one write transaction.
    void Begin();
    void End();

    // The number of changes ended; false while one is under way (or the
    // counter is not there), when only the store can tell.
    bool Settled(uint64_t& count) const;

private:
    struct Counts {
        std::atomic<uint64_t> begun;
        std::atomic<uint64_t> ended;
    };
    Counts* m_counts = nullptr;
    bool m_writable = false;
};
