// How large new archives are made, the header they carry and the status
// the archive log gives them.
#include <gtest/gtest.h>

#include "AELM/AELM_PhysicalArchives.h"
#include "AQMW/AQMW_ArchivePlanning.h"

TEST(AQMW_ArchivePlanning, ArchivesAreSizedFromTheFolderTheLimitAndTheMediaLeft)
{
    const uint64_t G = 1000000000;
    struct Case {
        uint64_t bytes, largest, limit;
        uint32_t mediaLeft;
        uint64_t target;
        double fraction;
    };
    const Case cases[] = {
        {25 * G, G, 10 * G, 2, 10 * G, 1.0},       // larger than twice the limit
        {15 * G, G, 10 * G, 2, 15 * G / 2, 1.0},   // up to twice: two halves
        {5 * G, 1000, 10 * G, 2, 5 * G, 0.5},      // one archive spread over two media
        {5 * G, 1000, 10 * G, 0, 5 * G, 1.0},      // no medium left counts as one
        {5 * G, 4 * G, 10 * G, 2, 5 * G, 0.8},     // the largest file must fit
        {12 * G, 12 * G, 10 * G, 2, 12 * G, 1.0},  // one file above the limit
        {0, 0, 10 * G, 2, 1, 0.0},                 // at least one byte
        {21 * G, 12 * G, 10 * G, 1, 12 * G, 1.0},  // the largest file beats the limit
    };
    for (const Case& c : cases) {
        const AQMW_ArchiveSize size = AQMW_SizeArchive(c.bytes, c.largest, c.limit, c.mediaLeft);
        EXPECT_EQ(size.target, c.target) << c.bytes << " " << c.largest;
        EXPECT_DOUBLE_EQ(size.fraction, c.fraction) << c.bytes << " " << c.largest;
    }
}

TEST(AQMW_ArchivePlanning, TheHeaderListsNineKeysWithTheArchivesValuesInOrder)
{
    const COMN_Guid logical("11111111-2222-3333-4444-555555555555");
    const COMN_Guid medium("aaaaaaaa-0000-0000-0000-000000000001");
    const COMN_Guid jacket("00000000-0000-0000-0001-000000000000");
    AELM_NewArchive archive(logical, RWTime(3900000000UL), medium, L"Pool", jacket, -7, L"Job 1");
    std::vector<std::wstring> header = AQMW_BuildArchiveHeader(archive);
    const std::vector<std::wstring> unchained = {L"Version",
                                                 L"1.0",
                                                 L"Medium Id",
                                                 L"aaaaaaaa-0000-0000-0000-000000000001",
                                                 L"Physical Archive Id",
                                                 archive.GetPhysicalArchiveId().ToUuidWString(),
                                                 L"Logical Archive Id",
                                                 L"11111111-2222-3333-4444-555555555555",
                                                 L"Jacket Id",
                                                 L"00000000-0000-0000-0001-000000000000",
                                                 L"Jacket Name",
                                                 L"Job 1",
                                                 L"Jacket Type",
                                                 L"-7",
                                                 L"Next Medium Id",
                                                 L"00000000-0000-0000-0000-000000000000",
                                                 L"Next Medium Name",
                                                 L""};
    EXPECT_EQ(header, unchained);
    archive.SetNextMedium(COMN_Guid("bbbbbbbb-0000-0000-0000-000000000002"), L"Tape 2");
    header = AQMW_BuildArchiveHeader(archive);
    EXPECT_EQ(header[15], L"bbbbbbbb-0000-0000-0000-000000000002");
    EXPECT_EQ(header[17], L"Tape 2");
}

TEST(AQMW_ArchivePlanning, TheLogStatusIsSuccessfulOnlyWhenEveryFileIsConfirmed)
{
    struct Case {
        std::vector<int> states;
        AELM_NewArchive::ArchiveStatus status;
    };
    const Case cases[] = {
        {{3, 3}, AELM_NewArchive::kSuccessful},
        {{3, 4}, AELM_NewArchive::kError},
        {{3, 4, 5}, AELM_NewArchive::kAborted},
        {{2, 3}, AELM_NewArchive::kError},
    };
    for (const Case& c : cases) {
        AELM_SaveSet saveSet(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(), COMN_Guid(), L"set");
        for (size_t i = 0; i < c.states.size(); ++i) {
            const std::wstring path = L"\\\\S\\s\\f" + std::to_wstring(i);
            saveSet.AddFile(AELM_ArchiveFileInstance(path, true, 0, COMN_Guid(), 0, path));
        }
        saveSet.ResetIterator();
        AELM_ArchiveFileInstance* file = nullptr;
        for (int state : c.states) {
            ASSERT_TRUE(saveSet.NextFile(file));
            if (state == 2) file->setDone();
            if (state == 3) file->setSkipped();
            if (state == 4) file->setFailed(ARCH_ErrorCode(2, 1));
            if (state == 5) file->setSaveSetFailed(ARCH_ErrorCode(1054023, 5));
        }
        EXPECT_EQ(AQMW_ArchiveLogStatus(saveSet), c.status);
    }
}
