#pragma once
// Devices for the stream-buffer tests: a tape drive bound to an image of a
// scratch folder or a .bkf file there, a soft file mark that writes a
// plain SFMB block, and a device wrapper that counts calls and can fail a
// read from a given block on.
#include <cstring>
#include <memory>
#include <string>

#include "SEQM/SEQM_SoftFileMarkTable.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

namespace seqmtest {

inline std::wstring W(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A soft file mark as the tape format writes it: one 1024-byte SFMB block
// listing the marks before it, newest first.
class SoftMark : public SEQM_StreamBuffer::FileMark {
public:
    DWORD WriteInto(SEQM_StreamBuffer& stream) override
    {
        uint64_t position = 0;
        DWORD status = stream.GetPosition(&position);
        if (status != 0) {
            return status;
        }
        m_table.DropFrom(position);
        BYTE block[1024] = {};
        std::memcpy(block, "SFMB", 4);
        block[8] = 0x00;
        block[9] = 0x04;  // offset to first event 1024
        block[10] = 14;
        block[11] = 2;
        block[13] = 0x04;  // displayable size 1024
        for (int i = 0; i < 8; ++i) {
            block[20 + i] = static_cast<BYTE>(position >> (8 * i));
        }
        block[36] = static_cast<BYTE>(++m_counter);
        uint16_t sum = SEQM_BlockHeaderChecksum(block);
        block[50] = static_cast<BYTE>(sum);
        block[51] = static_cast<BYTE>(sum >> 8);
        Put(block + 52, m_table.GetNumberOfEntries());
        Put(block + 56, m_table.GetEntriesUsed());
        for (DWORD i = 0; i < m_table.GetEntriesUsed(); ++i) {
            Put(block + 60 + 4 * i, m_table.Entries()[i]);
        }
        status = stream.Write(block, sizeof block);
        m_table.AddMark(position);
        return status;
    }

private:
    static void Put(BYTE* at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i) {
            at[i] = static_cast<BYTE>(value >> (8 * i));
        }
    }
    SEQM_SoftFileMarkTable m_table{1024};
    int m_counter = 1;
};

// Forwards to a real device; counts reads and positionings, and answers a
// read that reaches failBlock with the whole blocks before it, 100 bytes of
// the failing block and the error. A read from stallBlock on delivers its
// data but names its own block as the next one. A write of data fails with
// failWrite when that is set (the device takes its buffer back unwritten).
class CountingDevice : public SEQM_SequentialIO {
public:
    explicit CountingDevice(std::unique_ptr<SEQM_SequentialIO> inner) : m_inner(std::move(inner)) {}

    int reads = 0;
    int positionings = 0;
    uint64_t failBlock = ~0ull;
    DWORD failError = ERROR_CRC;
    uint64_t stallBlock = ~0ull;
    DWORD failWrite = 0;

    bool isOpen() const override { return m_inner->isOpen(); }
    DWORD OpenForRead(const wchar_t* n, DWORD* b, ARCH_ErrorInjector* i, uint64_t* l) override
    {
        m_blockSize = static_cast<int32_t>(*b == 0 ? 1024 : *b);
        return m_inner->OpenForRead(n, b, i, l);
    }
    DWORD OpenForWrite(const wchar_t* n, DWORD* b, ARCH_ErrorInjector* i, uint64_t* l) override
    {
        return m_inner->OpenForWrite(n, b, i, l);
    }
    DWORD Read(uint64_t location, BYTE** buffer, DWORD* bytes, uint64_t* next) override
    {
        ++reads;
        DWORD status = m_inner->Read(location, buffer, bytes, next);
        DWORD block = static_cast<DWORD>(m_blockSize);
        if ((status == 0 || status == ERROR_FILEMARK_DETECTED) && failBlock != ~0ull && location <= failBlock &&
            location + *bytes / block > failBlock) {
            *bytes = static_cast<DWORD>(failBlock - location) * block + 100;
            *next = failBlock + 1;
            return failError;
        }
        if (location >= stallBlock) {
            *next = location;
        }
        return status;
    }
    DWORD Close() override { return m_inner->Close(); }
    DWORD Write(DWORD u, bool m, uint64_t* l, bool f, BYTE** b, DWORD* s) override
    {
        if (failWrite != 0 && u > 0) {
            static_cast<void>(m_inner->Write(0, false, l, false, b, s));
            return failWrite;
        }
        return m_inner->Write(u, m, l, f, b, s);
    }
    void GetWriteBuffer(BYTE** b, DWORD* s, uint64_t* l) override { m_inner->GetWriteBuffer(b, s, l); }
    bool isWritable() override { return m_inner->isWritable(); }
    bool isPositioningStrange() const override { return m_inner->isPositioningStrange(); }
    void setBlockPacking(bool a) override { m_inner->setBlockPacking(a); }
    DWORD GetCapacity(uint64_t* b) override { return m_inner->GetCapacity(b); }
    DWORD GetPosition(uint64_t* l) override { return m_inner->GetPosition(l); }
    DWORD SetPosition(DWORD m, uint64_t* l) override
    {
        ++positionings;
        return m_inner->SetPosition(m, l);
    }
    DWORD WriteFileMarks(DWORD n) override { return m_inner->WriteFileMarks(n); }
    bool hasFileMarks() const override { return m_inner->hasFileMarks(); }
    DWORD ResetToUserBlockSize() override { return m_inner->ResetToUserBlockSize(); }
    DWORD CountBufferedBlocks(const BYTE* d) override { return m_inner->CountBufferedBlocks(d); }
    DWORD GetStatistics(bool w, uint64_t* b, DWORD* c, DWORD* u, DWORD* r, DWORD* t, DWORD* h) override
    {
        return m_inner->GetStatistics(w, b, c, u, r, t, h);
    }
    DWORD GetDeviceIdentity(std::string& i, std::string& a) override { return m_inner->GetDeviceIdentity(i, a); }
    HANDLE GetHandle() const override { return m_inner->GetHandle(); }

private:
    std::unique_ptr<SEQM_SequentialIO> m_inner;
};

}  // namespace seqmtest
