#include "SEQM/SEQM_BufferPool.h"

#include <algorithm>

#include "SEQM/SEQM_SequentialIO.h"
#include "private/iSEQM_Log.h"
#include "win32/Win32Error.h"

namespace {

void Erase(std::deque<int>& line, int i) { line.erase(std::remove(line.begin(), line.end(), i), line.end()); }

}  // namespace

SEQM_BufferPool::SEQM_BufferPool(bool shortReadsAllowed) : m_shortReadsAllowed(shortReadsAllowed) {}

DWORD SEQM_BufferPool::ConfiguredCount()
{
    DWORD count = iSEQM_ReadSetting(L"SEQM_NumBuffers", 2);
    return count < 2 || count > 16 ? 2 : count;
}

DWORD SEQM_BufferPool::ConfiguredBytes() { return iSEQM_ReadSetting(L"SEQM_BufferSize", 65536); }

DWORD SEQM_BufferPool::Build(DWORD unitSize, DWORD unitsPerBuffer, DWORD count)
{
    m_write = -1;
    m_writeBytes = 0;
    while (m_buffers.size() > count) {
        m_buffers.back().Free();
        m_buffers.pop_back();
        Erase(m_free, size());
    }
    DWORD status = ERROR_SUCCESS;
    for (int i = 0; i < size() && status == ERROR_SUCCESS; ++i) {
        status = m_buffers[i].Allocate(unitSize, unitsPerBuffer);
        if (status == ERROR_SUCCESS) {
            m_buffers[i].Lock();
            if (std::find(m_free.begin(), m_free.end(), i) == m_free.end()) {
                m_free.push_back(i);
            }
        }
    }
    while (m_buffers.size() < count && status == ERROR_SUCCESS) {
        SEQM_OverlappedIOBuffer buffer(m_shortReadsAllowed);
        status = buffer.Allocate(unitSize, unitsPerBuffer);
        if (status == ERROR_SUCCESS) {
            buffer.Lock();
            m_free.push_back(size());
            m_buffers.push_back(buffer);
        }
    }
    return status;
}

void SEQM_BufferPool::Release()
{
    for (SEQM_OverlappedIOBuffer& buffer : m_buffers) {
        buffer.Free();
    }
    m_buffers.clear();
    m_free.clear();
    m_outstanding.clear();
    m_write = -1;
    m_writeBytes = 0;
    m_lent = false;
}

void SEQM_BufferPool::Idle()
{
    if (!m_outstanding.empty()) {
        Release();
        return;
    }
    for (SEQM_OverlappedIOBuffer& buffer : m_buffers) {
        buffer.SetDataSize(0);
        buffer.SetLocation(iSEQM_MAX_LOCATION);
    }
    m_free.clear();
    m_write = -1;
    m_writeBytes = 0;
    m_lent = false;
}

int SEQM_BufferPool::TakeFree(bool fromBack)
{
    if (m_free.empty()) {
        return -1;
    }
    int i = fromBack ? m_free.back() : m_free.front();
    if (fromBack) {
        m_free.pop_back();
    } else {
        m_free.pop_front();
    }
    return i;
}

void SEQM_BufferPool::Withdraw(int i) { Erase(m_free, i); }

bool SEQM_BufferPool::AnyInProgress() const
{
    return std::any_of(m_outstanding.begin(), m_outstanding.end(),
                       [this](int i) { return m_buffers[i].isIoInProgress(); });
}

bool SEQM_BufferPool::AnyWriteOutstanding() const
{
    return std::any_of(m_outstanding.begin(), m_outstanding.end(), [this](int i) { return !m_buffers[i].isRead(); });
}

DWORD SEQM_BufferPool::Finish(int i)
{
    Erase(m_outstanding, i);
    DWORD status = m_buffers[i].WaitForCompletion();
    m_free.push_back(i);
    return status;
}

DWORD SEQM_BufferPool::Cancel(int i)
{
    Erase(m_outstanding, i);
    DWORD status = m_buffers[i].Cancel();
    m_free.push_back(i);
    return status;
}

void SEQM_BufferPool::ForgetOverlapping(int written, uint64_t start, uint64_t end)
{
    for (int i = 0; i < size(); ++i) {
        SEQM_OverlappedIOBuffer& other = m_buffers[i];
        if (i != written && !other.isIoOutstanding() && other.GetLocation() < end && other.GetEndLocation() > start) {
            other.SetDataSize(0);
        }
    }
}

DWORD SEQM_BufferPool::CountBlocksFrom(const BYTE* data, DWORD blockBytes) const
{
    for (const SEQM_OverlappedIOBuffer& holder : m_buffers) {
        const BYTE* start = holder.GetData();
        if (start == nullptr || data < start || data >= start + holder.size()) {
            continue;
        }
        DWORD unit = blockBytes != 0 ? blockBytes : holder.bytesPerBlock();
        DWORD count = static_cast<DWORD>((start + holder.size() - data) / unit);
        for (const SEQM_OverlappedIOBuffer& other : m_buffers) {
            bool placed = other.GetLocation() != iSEQM_MAX_LOCATION;
            if (&other != &holder && other.GetData() != nullptr && placed &&
                other.GetLocation() > holder.GetLocation()) {
                count += other.size() / (blockBytes != 0 ? blockBytes : other.bytesPerBlock());
            }
        }
        return count;
    }
    return 0;
}

BYTE* SEQM_BufferPool::DataAt(int i, uint64_t location, DWORD offset, DWORD* available) const
{
    *available = 0;
    if (i < 0) {
        return nullptr;
    }
    BYTE* data = m_buffers[i].GetPointerAt(location, offset, available);
    if (data == nullptr) {
        *available = 0;
        return m_buffers[i].GetData();
    }
    return data;
}

DWORD SEQM_BufferPool::WriteRoom() const { return m_write >= 0 ? m_buffers[m_write].size() - m_writeBytes : 0; }

void SEQM_BufferPool::BeginWriteBuffer(int i, uint64_t location)
{
    m_write = i;
    m_buffers[i].SetLocation(location);
    m_buffers[i].SetDataSize(0);
    m_writeBytes = 0;
}

void SEQM_BufferPool::LendRest(DWORD blockBytes, uint64_t firstBlock, BYTE** nextBuffer, DWORD* nextBufferSize,
                               uint64_t* nextLocation)
{
    if (nextBuffer != nullptr) {
        *nextBuffer = m_buffers[m_write].GetData() + m_writeBytes;
        *nextBufferSize = WriteRoom();
        m_lent = true;
    }
    *nextLocation = firstBlock + m_writeBytes / (blockBytes != 0 ? blockBytes : m_buffers[m_write].bytesPerBlock());
}

int SEQM_BufferPool::TakeWriteBuffer(DWORD* bytes)
{
    int i = m_write;
    *bytes = m_writeBytes;
    m_write = -1;
    m_writeBytes = 0;
    return i;
}

void SEQM_BufferPool::DropWriteBuffer()
{
    if (m_write >= 0) {
        m_buffers[m_write].SetDataSize(0);
        m_free.push_back(m_write);
    }
    m_write = -1;
    m_writeBytes = 0;
}
