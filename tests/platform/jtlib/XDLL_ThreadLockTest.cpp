/*
 * Checks a lock that one thread may enter several times, first by itself and then as the library
 * uses it. A second thread shows what a non-owner sees, a callback reads the count from inside a
 * library call, and four threads read and convert from one open document together. The recursion
 * count is that of the thread that asks, and another thread gets in only after as many leaves as
 * enters.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "fixture/TicketFile.h"
#include "jtlib/JTFree.h"
#include "jtlib/PDFAccess.h"
#include "jtlib/XDLL_ThreadLock.h"
#include "testsupport/Await.h"
#include "testsupport/TestSupport.h"

TEST(XDLL_ThreadLock, RecursionCountOfTheCallingThread)
{
    XDLL_ThreadLock lock;
    EXPECT_EQ(lock.GetRecursionCount(), 0);
    lock.Enter();
    lock.Enter();
    EXPECT_EQ(lock.GetRecursionCount(), 2);

    // Set just before the other thread enters, so a nonzero id also means that its two earlier
    // results are stored.
    std::atomic<long> otherId{0};
    // These starting values would fail the checks below, so a result that was not stored cannot
    // pass.
    std::atomic<int32_t> seenByOther{-1};
    std::atomic<bool> otherLeft{true};
    std::atomic<bool> otherEntered{false};
    std::thread other([&] {
        seenByOther = lock.GetRecursionCount();
        otherLeft = lock.Leave();  // not the owner: refused
        otherId = static_cast<long>(::syscall(SYS_gettid));
        lock.Enter();
        otherEntered = true;
        lock.Leave();
    });
    // The other thread cannot get in while this one holds the lock: it
    // sleeps waiting for it.
    ASSERT_TRUE(testsupport::AwaitCondition(
        [&] { return otherEntered || (otherId != 0 && testsupport::ThreadSleepsIn(otherId, {SYS_futex})); }));
    EXPECT_FALSE(otherEntered.load());
    EXPECT_EQ(seenByOther.load(), 0);
    EXPECT_FALSE(otherLeft.load());

    // The first leave takes the count from 2 to 1 and keeps the lock; the second lets the other
    // thread in.
    EXPECT_TRUE(lock.Leave());
    EXPECT_EQ(lock.GetRecursionCount(), 1);
    EXPECT_TRUE(lock.Leave());
    other.join();
    EXPECT_TRUE(otherEntered.load());
    EXPECT_EQ(lock.GetRecursionCount(), 0);
    EXPECT_FALSE(lock.Leave());
}

TEST(XDLL_ThreadLock, HeldInsideLibraryCallsAndLeftWhenACallbackThrows)
{
    testsupport::TempDir dir;
    jtfixture::TicketFile file;
    file.Write(dir.file("l.pdf"));
    jtfixture::OpenTicket open(dir.file("l.pdf"));

    int32_t before = XDLL_PDFLibraryThreadLock.GetRecursionCount();
    int32_t inside = -1;
    auto note = [](const char*, PDFValue*, void* client) -> int32_t {
        *static_cast<int32_t*>(client) = XDLL_PDFLibraryThreadLock.GetRecursionCount();
        // One reading is enough, so the walk stops at the first key.
        return 0;
    };
    ASSERT_NE(PDFEnumerateDict(open.Ticket(), note, &inside), 0);
    EXPECT_EQ(inside, before + 1);
    EXPECT_EQ(XDLL_PDFLibraryThreadLock.GetRecursionCount(), before);

    auto fail = [](const char*, PDFValue*, void*) -> int32_t { throw std::runtime_error("callback"); };
    EXPECT_THROW(PDFEnumerateDict(open.Ticket(), fail, nullptr), std::runtime_error);
    // A lock still held after the exception would show as before + 1 and keep other threads out.
    EXPECT_EQ(XDLL_PDFLibraryThreadLock.GetRecursionCount(), before);
}

TEST(XDLL_ThreadLock, ThreadsReadingOneDocumentAtOnce)
{
    testsupport::TempDir dir;
    jtfixture::TicketFile file;
    file.Ticket().replaceKey("/Sub", QPDFObjectHandle::parse("<< /A 1 /B [ (x) (y) ] >>"));
    file.Write(dir.file("m.pdf"));
    jtfixture::OpenTicket open(dir.file("m.pdf"));

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                int32_t found = 0;
                PDFValue sub{};
                PDFValue a{};
                if (!PDFLookupInDict(open.Ticket(), "Sub", &found, &sub) ||
                    !PDFLookupInDict(sub.value.handle, "A", &found, &a) || a.value.intValue != 1) {
                    ++failures;
                }
                CDict* dict = ConvertPDDictToCDict(sub.value.handle, 0, 0);
                // The two entries are A and B.
                if (dict->numElements != 2) {
                    ++failures;
                }
                JTFreeCDict(dict);
            }
        });
    }
    // The threads use open and failures by reference, so they must end before the count is read
    // and the document closes.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}
