/*
 * Counts active save sets per thread and in total, and maps a thread id to its pool index and
 * thread. Add moves both counts by the same amount and Remove takes a thread's share out again, so
 * the total stays the sum of the entries.
 */
#include "AQMW/AQMW_CopyThreadInfo.h"

#include "AQMW/AQMW_MediumThread.h"
#include "diag/DIAG_Assert.h"

namespace {

const wchar_t kFile[] = L"AQMW_CopyThreadInfo";

}  // namespace

AQMW_CopyThreadInfo::AQMW_CopyThreadInfo() = default;

AQMW_CopyThreadInfo::~AQMW_CopyThreadInfo() = default;

void AQMW_CopyThreadInfo::Insert(DWORD threadId, uint32_t poolIndex, const AQMW_ServiceThread::MediumThreadPtr& thread)
{
    // A repeated id overwrites the index and thread but keeps its count.
    Entry& entry = m_threads[threadId];
    entry.poolIndex = poolIndex;
    entry.thread = thread;
}

void AQMW_CopyThreadInfo::Add(DWORD threadId, int32_t delta)
{
    Entry& entry = m_threads[threadId];
    entry.nActiveSaveSets += delta;
    m_activeSaveSets += delta;
    if (entry.nActiveSaveSets < 0) {
        DIAG_OnPostconditionFailure(L"operator[](key).nActiveSaveSets >= 0", nullptr, kFile, __LINE__);
    }
    if (m_activeSaveSets < 0) {
        DIAG_OnPostconditionFailure(L"m_activeSaveSets >= 0", nullptr, kFile, __LINE__);
    }
}

void AQMW_CopyThreadInfo::Remove(DWORD threadId)
{
    auto found = m_threads.find(threadId);
    if (found == m_threads.end()) {
        return;
    }
    // Must precede the erase, which invalidates the iterator.
    m_activeSaveSets -= found->second.nActiveSaveSets;
    m_threads.erase(found);
}

bool AQMW_CopyThreadInfo::IsThreadIdle(DWORD threadId) const
{
    auto found = m_threads.find(threadId);
    // An unknown thread counts as idle.
    return found == m_threads.end() || found->second.nActiveSaveSets == 0;
}

const AQMW_CopyThreadInfo::Entry& AQMW_CopyThreadInfo::Get(DWORD threadId) const
{
    auto found = m_threads.find(threadId);
    if (found == m_threads.end()) {
        DIAG_OnPreconditionFailure(L"Contains(threadId)", nullptr, kFile, __LINE__);
        // Static, so the returned reference stays valid.
        static const Entry none;
        return none;
    }
    return found->second;
}
