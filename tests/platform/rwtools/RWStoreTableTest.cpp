#include "rwtools/RWStoreTable.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "rwtools/RWCString.h"
#include "rwtools/RWvstream.h"
#include "rwtools/RWxmsg.h"

TEST(RWStoreTable, ObjectsAreNumberedOncePerOutermostScope)
{
    int a = 0, b = 0, number = -1;
    {
        RWUseStoreTable outer;
        EXPECT_TRUE(outer.table().add(&a, number));
        EXPECT_EQ(number, 0);
        {
            RWUseStoreTable inner;
            EXPECT_EQ(&inner.table(), &outer.table());
            EXPECT_TRUE(inner.table().add(&b, number));
            EXPECT_EQ(number, 1);
            EXPECT_FALSE(inner.table().add(&a, number));
            EXPECT_EQ(number, 0);
        }
    }
    RWUseStoreTable fresh;
    EXPECT_TRUE(fresh.table().add(&b, number));
    EXPECT_EQ(number, 0);
}

TEST(RWReadTable, NumbersFindTheObjectsReadInTheScope)
{
    int a = 0, b = 0;
    RWUseReadTable scope;
    EXPECT_EQ(scope.table().append(&a), 0);
    EXPECT_EQ(scope.table().append(&b), 1);
    EXPECT_EQ(scope.table().find(1), &b);
    EXPECT_EQ(scope.table().find(2), nullptr);
    EXPECT_EQ(scope.table().find(-1), nullptr);
}

TEST(RWInternalErr, IsTheLibrarysErrorWithItsText)
{
    try {
        throw RWInternalErr(RWTOOL_REF);
    } catch (const RWxmsg& e) {
        EXPECT_EQ(std::string(e.why()), RWTOOL_REF);
    }
}

// A length the stream does not hold claims no memory for it.
TEST(RWPortableStream, AStringLongerThanTheStreamFailsWithoutTakingItsLength)
{
    std::istringstream hostile("4000000000\nonly a few bytes");
    RWpistream in(hostile);
    RWCString kept("kept");
    kept.restoreFrom(in);
    EXPECT_EQ(kept, RWCString("kept"));
    EXPECT_TRUE(in.fail());

    std::string big(10000, 'x');
    std::stringstream buffer;
    RWpostream out(buffer);
    RWCString(big).saveOn(out);
    RWpistream back(buffer);
    RWCString read;
    read.restoreFrom(back);
    EXPECT_EQ(read.std(), big);
}
