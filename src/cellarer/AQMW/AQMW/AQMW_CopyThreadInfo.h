#pragma once
// The medium threads of one kind (retrieve or archive) that a logical copy
// keeps running across its passes, with the archives each has been handed
// and not yet given back, and their sum.
#include <cstdint>
#include <map>

#include "AQMW/AQMW_ServiceThread.h"
#include "win32/Win32Types.h"

class AQMW_CopyThreadInfo {
public:
    struct Entry {
        int32_t nActiveSaveSets = 0;
        // The target pool of an archive thread; 0 for retrieve threads.
        uint32_t poolIndex = 0;
        AQMW_ServiceThread::MediumThreadPtr thread;
    };

    AQMW_CopyThreadInfo();
    ~AQMW_CopyThreadInfo();

    // Lists a thread with no archive.
    void Insert(DWORD threadId, uint32_t poolIndex, const AQMW_ServiceThread::MediumThreadPtr& thread);
    // Adds the delta to the thread's count (the entry is made when absent);
    // neither the count nor the sum may fall below 0.
    void Add(DWORD threadId, int32_t delta);
    void Remove(DWORD threadId);
    // The entry is absent or has no archive.
    bool IsThreadIdle(DWORD threadId) const;
    // No thread has an archive.
    bool IsIdle() const { return m_activeSaveSets == 0; }
    bool Contains(DWORD threadId) const { return m_threads.count(threadId) != 0; }
    bool empty() const { return m_threads.empty(); }
    // Precondition: Contains.
    const Entry& Get(DWORD threadId) const;
    int32_t GetActiveSaveSets() const { return m_activeSaveSets; }

    typedef std::map<DWORD, Entry>::const_iterator const_iterator;
    const_iterator begin() const { return m_threads.begin(); }
    const_iterator end() const { return m_threads.end(); }

private:
    std::map<DWORD, Entry> m_threads;
    int32_t m_activeSaveSets = 0;
};
