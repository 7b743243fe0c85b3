// The media pool texts of an archive ticket: the prefix picks the medium.
#include <gtest/gtest.h>

#include "AQMW/AQMW_PoolNames.h"

TEST(AQMW_PoolNames, ThePrefixPicksTheMediumAndOnlyInLowerCase)
{
    struct Case {
        const wchar_t* text;
        int32_t mediumClass;
        ARCH_MediumKind kind;
        const wchar_t* pool;
    };
    const Case cases[] = {
        {L"raw:Disk A", 1, ARCH_DiskMedium, L"Disk A"},
        {L"mtf:Disk A", 1, ARCH_DiskFileItem, L"Disk A"},
        {L"Tapes", 2, ARCH_TapeItem, L"Tapes"},
        {L"RAW:Disk A", 2, ARCH_TapeItem, L"RAW:Disk A"},
        {L"raw:", 1, ARCH_DiskMedium, L""},
        {L"raw", 2, ARCH_TapeItem, L"raw"},
        {L"", 2, ARCH_TapeItem, L""},
        {L"mtf:raw:x", 1, ARCH_DiskFileItem, L"raw:x"},
    };
    for (const Case& c : cases) {
        const AQMW_PoolAccess access = AQMW_ParsePoolName(c.text);
        EXPECT_EQ(access.mediumClass, c.mediumClass) << c.text;
        EXPECT_EQ(access.locationKind, c.kind) << c.text;
        EXPECT_EQ(access.pool, c.pool) << c.text;
    }
}

TEST(AQMW_PoolNames, NormalizingStripsPrefixesAndDropsNeighbouringRepeatsOnly)
{
    struct Case {
        std::vector<RWWString> texts;
        std::vector<RWWString> normalized;
    };
    const Case cases[] = {
        {{L"A", L"A"}, {L"A"}},
        {{L"A", L"B", L"A"}, {L"A", L"B", L"A"}},
        {{L"raw:A", L"mtf:A", L"A"}, {L"A"}},
        {{L"B", L"A"}, {L"B", L"A"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        std::vector<RWWString> names = c.texts;
        AQMW_NormalizePoolNames(names);
        EXPECT_EQ(names, c.normalized);
    }
}
