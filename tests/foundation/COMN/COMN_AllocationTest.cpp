/*
 * Checks the allocation functions that carry a source name and line into their reports. Requests
 * for zero bytes are written to the debug output and do not throw, while requests that cannot be
 * met throw COMN_BadAllocException. The last test depends on process-wide state, the emergency
 * reserve.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "COMN/COMN_new.h"
#include "testsupport/TestSupport.h"

TEST(COMN_Allocation, ZeroSizeRequestsAreReportedToTheDebuggerChannel)
{
    testsupport::DebugOutputCapture debug;
    void* p = COMN_Malloc(0, "XTRM_Value", 41);
    std::free(p);
    void* q = COMN_Calloc(0, 16, "XTRM_Array", 9);
    std::free(q);
    EXPECT_EQ(debug.Text(),
              "XTRM_Value(41): unexpected allocation request of 0 byte(s)\n"
              "XTRM_Array(9): unexpected allocation request of 0 byte(s)\n");
}

TEST(COMN_Allocation, CallocZeroesAndReallocKeepsTheBlockForSizeZero)
{
    auto* p = static_cast<unsigned char*>(COMN_Calloc(10, 8, "T", 1));
    for (int i = 0; i < 80; ++i) EXPECT_EQ(p[i], 0);
    p[0] = 7;
    testsupport::DebugOutputCapture debug;
    // Size zero must not free the block, as a plain realloc may, so p stays readable and is freed
    // once, below.
    auto* same = static_cast<unsigned char*>(COMN_Realloc(p, 0, "T", 2));
    EXPECT_EQ(same, p);
    EXPECT_EQ(same[0], 7);
    EXPECT_NE(debug.Text().find("T(2)"), std::string::npos);
    std::free(same);
}

TEST(COMN_Allocation, FailuresThrowWithSizeFileAndLine)
{
    const size_t huge = SIZE_MAX / 2;
    try {
        COMN_Malloc(huge, "AELM_SaveSet", 300);
        FAIL();
    } catch (const COMN_BadAllocException& e) {
        // The exception keeps 32 bits of the size; with a 64-bit size_t, 2^63 - 1 is reported as
        // 4294967295.
        EXPECT_EQ(e.GetSize(), static_cast<uint32_t>(huge));
        EXPECT_STREQ(e.GetSourceFile(), "AELM_SaveSet");
        EXPECT_EQ(e.GetLine(), 300);
        EXPECT_STREQ(e.what(), "COMN_BadAllocException");
    }
    // Here the product of count and size passes SIZE_MAX.
    EXPECT_THROW(COMN_Calloc(huge, 8, "T", 1), COMN_BadAllocException);
    void* block = std::malloc(8);
    EXPECT_THROW(COMN_Realloc(block, huge, "T", 1), COMN_BadAllocException);
    std::free(block);  // a failed realloc leaves the block to its owner
}

TEST(COMN_Allocation, FirstFailingTrackedNewReleasesTheReserve)
{
    // Holds only if no tracked new has failed earlier in this process.
    ASSERT_TRUE(COMN_HasEmergencyReserve());
    EXPECT_THROW(::operator new(SIZE_MAX / 2, "T", 1), COMN_BadAllocException);
    EXPECT_FALSE(COMN_HasEmergencyReserve());
    EXPECT_THROW(::operator new(SIZE_MAX / 2, "T", 2), COMN_BadAllocException);
    int* fine = new ("T", 3) int(5);
    EXPECT_EQ(*fine, 5);
    delete fine;
}
