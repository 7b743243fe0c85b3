// The bytes of a whole save set with fixed ids, names and dates, written
// block by block over a fixed tree, against a kept .bkf: every field of
// every block type of a set, the on-medium catalogue and the pads land
// where they always did.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "CMTF/CMTF_Blocks.h"
#include "CMTF/CMTF_Catalog.h"
#include "CMTF/CMTF_DateTime.h"
#include "CMTF/CMTF_ESetBlock.h"
#include "CMTF/CMTF_FileBlocks.h"
#include "CMTF/CMTF_SoftFileMarkBlock.h"
#include "CMTF/CMTF_VeskStream.h"
#include "CMTF_BkfFixture.h"
#include "FLSY/FLSY_BackupWrite.h"
#include "FLSY/FLSY_BkReadSFM.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "testsupport/TestSupport.h"
#include "win32/Win32CodePage.h"

namespace {

using LayoutTest = CmtfBkfTest;

// Folder and file blocks whose three dates the test sets.
template <class Block>
class Dated : public Block {
public:
    using Block::Block;
    using Block::SetTimes;
};

// A moment in March 2021, 14 minutes and 15 seconds past the given hour: Date(9, 10) is 9 March,
// 10:14:15. The weekday is left at 0. The clock must not enter here, or the bytes would differ
// from the kept file on each run.
CMTF_DateTime Date(WORD day, WORD hour)
{
    SYSTEMTIME when = {2021, 3, 0, day, hour, 14, 15, 0};
    CMTF_DateTime date;
    date.Pack(when);
    return date;
}

// Goes through the packed date, so a block's FILETIME and the catalogue's five-byte date for the
// same day and hour come from one value.
FILETIME FileTime(WORD day, WORD hour)
{
    return Date(day, hour).ToFileTime(0);
}

// The first offset where the two differ, or the shorter size.
size_t FirstDifference(const std::string& a, const std::string& b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) {
        ++at;
    }
    return at;
}

}  // namespace

TEST_F(LayoutTest, AFixedSaveSetKeepsItsBytes)
{
    const std::string tree = m_dir.file("tree");
    std::filesystem::create_directories(tree + "/sub");
    testsupport::WriteFile(tree + "/a.txt", "alpha\n");
    // 1503 bytes, so this file's data cannot fit into one 1024-byte block.
    testsupport::WriteFile(tree + "/sub/b.bin", std::string(1500, 'b') + "end");

    // The medium's label carries the time it was written: its fields are
    // checked by the outside reader (BlocksTest).
    OpenForWrite();
    ASSERT_EQ(m_stream.WriteFileMark(m_mark), 0u);

    const CMTF_DateTime written = Date(9, 10);
    CMTF_SSetBlock set(1024, 1, 2, 2, 0, written, L"Job 7", L"\\\\srv\\share\\job", L"", L"operator");
    set.AttachVesk(std::make_unique<CMTF_VeskStream>(std::vector<std::wstring>{L"Version", L"1.0"}));
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, set).IsError());

    // The catalogue and the set map are filled alongside the blocks: each entry takes its address
    // and attributes from a block after that block was written, so the order of writing and adding
    // must stay.
    CMTF_FDDStream fdd(1024);
    CMTF_SetMapStream map;
    map.SetFamilyId(0x51F0A2B4);
    map.AddEntry(2, 1, 0, written, L"Job 7", L"\\\\srv\\share\\job", L"", L"operator");

    CMTF_VolbBlock volume(1024, L"\\\\srv\\share", true);
    volume.SetWriteDate(written);
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, volume).IsError());
    map.SetVolume(fdd.AddVolume(L"\\\\srv\\share", L"", L"", volume.GetFormatLogicalAddress(),
                                volume.GetAttributes(), written));

    // Four packed dates of five bytes each, 20 in all: the three object dates with the backup date
    // in third place.
    BYTE dates[20] = {};
    const CMTF_DateTime objectDates[] = {Date(1, 8), Date(2, 9), written, Date(3, 11)};
    for (int i = 0; i < 4; ++i) {
        std::copy_n(objectDates[i].Bytes(), 5, dates + 5 * i);
    }
    // The explicit lengths keep the embedded and closing NULs; built from the bare literal, the
    // second name would end after "job".
    const std::wstring folders[] = {std::wstring(L"job\0", 4), std::wstring(L"job\0sub\0", 8)};
    for (int i = 0; i < 2; ++i) {
        Dated<CMTF_DirbBlock> folder(1024, folders[i], L"", false, nullptr);
        folder.SetTimes(FileTime(1, 8), FileTime(2, 9), FileTime(3, 11));
        folder.SetBackupDate(written);
        folder.SetDirectoryId(static_cast<uint32_t>(i + 1));
        ASSERT_FALSE(CMTF_WriteBlock(m_stream, folder).IsError());
        fdd.AddDirectory(folders[i], folder.GetFormatLogicalAddress(), folder.GetAttributes(), i + 1,
                         L"\\\\srv\\share\\job", dates);
    }

    const std::pair<std::wstring, std::string> files[] = {{L"a.txt", tree + "/a.txt"},
                                                          {L"b.bin", tree + "/sub/b.bin"}};
    uint32_t id = 10;
    for (const auto& [name, path] : files) {
        Dated<CMTF_FileBlock> file(1024, name, PlatformUtf8ToWide(path), false, nullptr);
        auto reader = std::make_unique<FLSY_BkReadSFM>();
        reader->Open(PlatformUtf8ToWide(path).c_str(), 0, true, nullptr);
        ASSERT_FALSE(reader->IsError());
        file.UseReader(std::move(reader));
        // The file blocks carry 4, 5 and 6 March, while their catalogue entries below reuse the
        // folders' dates. The ids come out as 11 and 12 because the counter is raised before use.
        file.SetTimes(FileTime(4, 12), FileTime(5, 13), FileTime(6, 14));
        file.SetBackupDate(written);
        file.SetDirectoryId(2);
        file.SetFileId(++id);
        file.SetDisplayableSize(testsupport::ReadFile(path).size());
        ASSERT_FALSE(CMTF_WriteBlock(m_stream, file).IsError());
        fdd.AddFile(name, file.GetFormatLogicalAddress(), file.GetAttributes(), file.GetDisplayableSize(), dates);
    }
    CMTF_CorruptBlock corrupt(1024, 2, 0x20000, 0x20000);
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, corrupt).IsError());
    // The totals must match what was written above, two folders, two files and one corrupt block,
    // and must be in the map before the ESET that carries it is written.
    map.SetDirectoryCount(2);
    map.SetFileCount(2);
    map.SetCorruptFileCount(1);
    map.SetSSetAttributes(set.GetAttributes());

    CMTF_ESPBlock pad(1024, 1024);
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, pad).IsError());
    ASSERT_EQ(m_stream.WriteFileMark(m_mark), 0u);
    // Both ESETs get the same numbers, date and corrupt count. The catalogue and the map are
    // attached to the first one alone, which also learns of the second as its partner before
    // either is written.
    CMTF_ESetBlock first(1024, 1, 1024, written);
    CMTF_ESetBlock second(1024, 1, 1024, written);
    first.SetCorruptFileCount(1);
    second.SetCorruptFileCount(1);
    first.SetFDDStream(&fdd);
    first.SetSetMapStream(&map);
    first.SetPartner(&second);
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, first).IsError());
    ASSERT_EQ(m_stream.WriteFileMark(m_mark), 0u);
    ASSERT_FALSE(CMTF_WriteBlock(m_stream, second).IsError());
    MarkAndClose();

    const std::string bytes = testsupport::ReadFile(File());
    const std::string kept = testsupport::ReadFile(CMTF_FIXED_SET);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(bytes.size(), kept.size());
    // Compared as a bool so that a failure prints the offset of the first difference and not two
    // whole binary files.
    EXPECT_TRUE(bytes == kept) << "first difference at byte " << FirstDifference(bytes, kept);
    // The outside reader agrees that the kept file is a sound medium.
    EXPECT_EQ(Decode().find("BAD"), std::string::npos);
}
