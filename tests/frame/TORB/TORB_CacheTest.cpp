// The object-reference cache with a clock of the test's own: the lifetime
// setting, which entries age out and when, duplicates and the dump.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "CORB/CORB_Orb.h"
#include "LCMN/LCMN_StaticCriticalSectionLock.h"
#include "TORB/TORB_ObjRefCache.h"
#include "testsupport/PeersCalls.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"

namespace {

const wchar_t kSection[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\TORB";

TORB_ObjRefCache::TimeStamp s_now{1000, 0};
TORB_ObjRefCache::TimeStamp Now() { return s_now; }

void SetNow(uint32_t seconds, uint16_t milliseconds) { s_now = {seconds, milliseconds}; }

// An object whose last release deletes it (a reference the cache failed
// to release is a leak the address sanitizer reports), counting releases.
class CountedObject : public virtual CORBA::LocalObject {
public:
    explicit CountedObject(int& releases) : m_releases(releases)
    {
        // What omniORB's generated local interfaces do: mark the object a
        // local (pseudo) one, so that releases reach _remove_ref.
        _PR_setobj(reinterpret_cast<omniObjRef*>(1));
    }
    void _add_ref() override { ++m_references; }
    void _remove_ref() override
    {
        ++m_releases;
        if (--m_references == 0) {
            delete this;
        }
    }

private:
    int& m_releases;
    int m_references = 1;
};

// A cache of the tests' own (a cache lives as long as the process).
TORB_ObjRefCache& TestCache()
{
    static TORB_ObjRefCache cache(20000, &Now);
    return cache;
}

class TORB_Cache : public testing::Test {
protected:
    static void SetUpTestSuite() { CORB_Orb::Init(0, nullptr, false, nullptr); }
    static void TearDownTestSuite() { CORB_Orb::Shutdown(); }
    void TearDown() override { TestCache().ReleaseAll(); }

    // A reference of its own to an object nobody serves (it is never called).
    static CORBA::Object_ptr Reference(const std::string& key)
    {
        CORBA::ORB_var orb = CORB_Orb::GetORB();
        return orb->string_to_object(
            ("corbaloc::1.2@127.0.0.1:9/" + std::to_string(std::hash<std::string>()(key))).c_str());
    }
    static void Insert(const wchar_t* key, bool expires)
    {
        TestCache().Insert(key, Reference(PlatformWideToUtf8(key)), expires);
    }
    static const TORB_ObjRefCache::Entry* Find(const wchar_t* key)
    {
        LCMN_StaticCriticalSectionLock lock(TestCache().Lock());
        return TestCache().Find(key);
    }
    static std::string Dump()
    {
        std::ostringstream dump;
        TestCache().Dump(dump);
        return dump.str();
    }
    static size_t Count()
    {
        const std::string dump = Dump();
        return std::stoul(dump.substr(dump.find(": ") + 2));
    }
};

}  // namespace

TEST_F(TORB_Cache, LifetimeComesFromTheRegistryAndIsAtLeastTwentySeconds)
{
    RegistryTestStore store;
    testsupport::TempDir logs;
    struct Case {
        long stored;  // -1: not set
        uint32_t lifetime;
        size_t warnings;
    };
    const Case cases[] = {{-1, 600000, 0}, {0, 20000, 1}, {19999, 20000, 1}, {20000, 20000, 0}, {20001, 20001, 0}};
    const std::string warning =
        " W \\[.*stale object reference time in registry is too small\\.  Setting it to 20 seconds";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const std::string log = logs.file("log" + std::to_string(c.stored));
        testsupport::ScopedEnv logFile("VELMO_LOG_FILE", log);
        if (c.stored >= 0) {
            RegistryTestStore::SetNumber(kSection, L"ObjectReferenceLifetime", static_cast<DWORD>(c.stored));
        }
        EXPECT_EQ(TORB_ObjRefCache::ReadLifetime(), c.lifetime);
        EXPECT_EQ(testsupport::Occurrences(testsupport::ReadFile(log), warning), c.warnings);
    }
    DWORD type = 0;
    std::string data;
    EXPECT_TRUE(RegistryTestStore::Value(kSection, L"ObjectReferenceLifetimeComment", type, data));
}

TEST_F(TORB_Cache, ExpiringEntriesGoALifetimeAfterTheirLastUse)
{
    SetNow(1000, 0);
    Insert(L"a", true);
    Insert(L"b", true);
    Insert(L"kept", false);
    SetNow(1000, 999);
    Insert(L"late", true);

    // Exactly a lifetime old stays; a millisecond more goes at the next
    // look-up (or insert), also across a borrowed second.
    SetNow(1020, 0);
    EXPECT_EQ(Find(L"nothing"), nullptr);
    EXPECT_EQ(Count(), 4u);
    SetNow(1020, 1);
    EXPECT_EQ(Find(L"b"), nullptr);
    EXPECT_EQ(Count(), 2u) << Dump();
    SetNow(1020, 999);
    Insert(L"used", true);
    EXPECT_EQ(Count(), 3u) << "late: 20000 ms";
    SetNow(1021, 0);
    Insert(L"other", false);
    EXPECT_EQ(Dump().find("key = late"), std::string::npos) << "late: 20001 ms";

    // Found within every lifetime, an entry never expires; an entry that
    // does not expire stays however old.
    uint64_t now = 1020999;  // "used" was stored then
    for (int i = 0; i < 10; ++i) {
        now += 20000;
        SetNow(static_cast<uint32_t>(now / 1000), static_cast<uint16_t>(now % 1000));
        EXPECT_NE(Find(L"used"), nullptr) << i;
    }
    SetNow(4000000000u, 0);
    EXPECT_EQ(Find(L"used"), nullptr);
    EXPECT_NE(Find(L"kept"), nullptr);

    // A stamp ahead of the clock counts as very old.
    Insert(L"ahead", true);
    Insert(L"ahead kept", false);
    SetNow(3999999999u, 999);
    EXPECT_EQ(Find(L"ahead"), nullptr);
    EXPECT_NE(Find(L"ahead kept"), nullptr);
}

TEST_F(TORB_Cache, ADuplicateKeepsTheFirstReferenceAndReleasesTheOther)
{
    int firstReleases = 0;
    int secondReleases = 0;
    CORBA::Object_ptr first = new CountedObject(firstReleases);
    TestCache().Insert(L"key", first, false);
    TestCache().Insert(L"key", new CountedObject(secondReleases), false);
    EXPECT_EQ(secondReleases, 1);
    const TORB_ObjRefCache::Entry* entry = Find(L"key");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->reference, first);
    EXPECT_EQ(Count(), 1u);
    EXPECT_EQ(firstReleases, 0);
    TestCache().ReleaseAll();
    EXPECT_EQ(firstReleases, 1);
}

TEST_F(TORB_Cache, DumpListsTheEntriesInKeyOrder)
{
    EXPECT_EQ(Dump(), "# of cache entries: 0\n");
    TestCache().Insert(L"b", CORBA::Object::_nil(), false);
    TestCache().Insert(L"a", CORBA::Object::_nil(), true);
    EXPECT_EQ(Dump(),
              "# of cache entries: 2\ncache entry # 1: key = a, value = nilcache entry # 2: key = b, value = nil");
    Insert(L"c", false);
    EXPECT_EQ(Dump().rfind("cache entry # 3: key = c, value = 0x", std::string::npos), Dump().find("cache entry # 3"));
    TestCache().ReleaseAll();
    EXPECT_EQ(Dump(), "# of cache entries: 0\n");
}
