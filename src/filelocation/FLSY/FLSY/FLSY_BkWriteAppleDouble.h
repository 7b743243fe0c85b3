#pragma once
// The writer for volumes that keep a Macintosh file's forks in an
// AppleDouble companion ("._" and the file's name, hidden, in the same
// folder). Everything but the three Macintosh streams goes to the file as
// the named-stream writer writes it; ":AFP_AfpInfo:$DATA" (its Finder
// information, bytes 16-47), ":AFP_Resource:$DATA" and ":Comments:$DATA"
// are kept in memory and written at Finish as the companion's entries, in
// the order they arrived (a stream that comes twice replaces its entry).
//
// The companion is written under a temporary name and renamed into place
// at Finish, so a retrieve that ends without Finish leaves the companion
// that was there; a stream without Macintosh streams removes it at Finish.
// Companion failures never undo the file: they are logged and kept as the
// last error with ForkFileFault, and a restore puts nothing in place of the
// online file then (FLSY_RestoreTarget).
#include <vector>

#include "FLSY/FLSY_BkWriteSFM.h"
#include "FLSY/FLSY_MacFormats.h"

class FLSY_BkWriteAppleDouble : public FLSY_BkWriteSFM {
public:
    FLSY_BkWriteAppleDouble();
    ~FLSY_BkWriteAppleDouble() override;

    void Finish() override;
    void Close() override;

protected:
    Disposition Dispose(const BYTE* header, const wchar_t*& reason) override;
    void Keep(const BYTE* data, size_t count) override;
    void Kept() override;

private:
    struct Entry {
        uint32_t id = 0;
        std::vector<BYTE> bytes;
    };

    void WriteCompanion();
    // The companion as the file's own name has it (a restore's temporary
    // file shows its online name), for messages: made only for one.
    std::wstring ShownPath() const;
    std::wstring Shown() const;
    // Writes the bytes to the temporary companion; false (logged, kept as
    // the last error) when the write fails.
    bool Put(HANDLE file, const void* bytes, DWORD count, const std::wstring& what);

    std::vector<Entry> m_entries;
    Entry m_collecting;
};
