// The names the module builds: computer-name components, cache keys, name
// texts and the naming service's URL.
#include <gtest/gtest.h>

#include "TORB/TORB_NameService.h"
#include "TORB/TORB_ObjRefFactory.h"
#include "testsupport/RegistryTestStore.h"
#include "testsupport/TestSupport.h"

namespace {

const wchar_t kSection[] = L"Software\\Vesk\\Velmo\\Settings\\Default\\TORB";

// The key expected in the URL as long as the registry store holds none.
const char kDefaultKey[] = "%AB%AC%AB0_RootPOA%00forward%00%00%AB%AC%AB0NameService%00RootContextPOA%00%00NameService";

}  // namespace

TEST(TORB_Names, ComputerNamesBecomeTheComponentsTheServersBind)
{
    struct Case {
        std::wstring name;
        std::string component;
    };
    // A unit beyond Latin-1 becomes the decimal sum of its two bytes, each taken as signed, modulo
    // 65536. U+3081 gives -127 + 48 = -79, so 65457; U+1F600 is the pair D83D DE00, giving 61 - 40
    // = 21 and 0 - 34, so 65502. The length 5 keeps the zero unit inside the string; without it
    // the literal would already end after AB.
    const Case cases[] = {
        {L"node-1", "NODE-1"},
        {L"N\u00f6de", "N\xd6"
                       "DE"},                // Latin-1 stays one byte
        {L"a\u4e2d", "A[123]"},              // 0x2D + 0x4E
        {L"\uff21", "[32]"},                 // 0x21 + (-1)
        {L"\u3081", "[65457]"},              // (-127) + 0x30, modulo 65536
        {L"x\U0001F600", "X[21][65502]"},    // one group per UTF-16 unit
        {std::wstring(L"AB\0CD", 5), "AB"},  // up to the first zero unit
        {L"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.component);
        // The conversion gets a name that is already upper-cased, so the expected components show
        // both steps together.
        RWWString upper(c.name);
        upper.toUpper();
        EXPECT_EQ(TORB_NameService::ConvertComputerName(upper), c.component);
    }
}

TEST(TORB_Names, KeysAndNameTexts)
{
    struct Case {
        const wchar_t* host;
        int32_t port;
        const char* name;
        bool job;
        const wchar_t* computer;
        const wchar_t* key;
    };
    // The parts are host, computer, port, SINGLETON or JOB, and name, joined by colons; an empty
    // host or computer drops out together with its colon. Port 0 stays 0 in a key, although a URL
    // replaces it with the default port.
    const Case cases[] = {
        {L"", 49101, "ArchiveServerObject", false, L"NODE1", L"NODE1:49101:SINGLETON:ArchiveServerObject"},
        {L"", 49101, "JacketDirectoryObject", false, L"", L"49101:SINGLETON:JacketDirectoryObject"},
        {L"", 0, "JacketDirectoryObject", false, L"", L"0:SINGLETON:JacketDirectoryObject"},
        {L"", 49101, "00000000-0000-0000-0001-000000000000", true, L"",
         L"49101:JOB:00000000-0000-0000-0001-000000000000"},
        // The computer name as the caller gave it.
        {L"", 49101, "FileServerObject", false, L"node1", L"node1:49101:SINGLETON:FileServerObject"},
        // A named host ends with a colon: 127.0.0.1 at 15000 and
        // 127.0.0.11 at 5000 are two keys.
        {L"127.0.0.1", 15000, "SpoolServerObject", false, L"", L"127.0.0.1:15000:SINGLETON:SpoolServerObject"},
        {L"127.0.0.11", 5000, "SpoolServerObject", false, L"", L"127.0.0.11:5000:SINGLETON:SpoolServerObject"},
        {L"h", 5000, "ArchiveServerObject", false, L"NODE1", L"h:NODE1:5000:SINGLETON:ArchiveServerObject"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TORB_ObjRefFactory::MakeKey(c.host, c.port, c.name, c.job, c.computer), RWWString(c.key));
    }

    const CosNaming::Name name =
        TORB_NameService::MakeName({"Velmo", "MachineSpecific", "NODE1", "ArchiveServerObject"});
    // The kind is an empty string and is compared by content.
    EXPECT_EQ(name[3].kind.in(), std::string());
    EXPECT_EQ(TORB_NameService::NameText(name), L"\\Velmo\\MachineSpecific\\NODE1\\ArchiveServerObject");
}

TEST(TORB_Names, NamingServiceUrlsTakeThePortAndKeyFromTheRegistry)
{
    RegistryTestStore store;
    struct Case {
        int32_t port;
        const char* url;
    };
    const std::string host = "corbaloc::1.2@node9:";
    // Nothing is set in the store yet, so port 0 falls back to the built-in 49101 and the key to
    // the built-in one.
    EXPECT_EQ(TORB_ObjRefFactory::NameServiceUrl(L"node9", 0), host + "49101/" + kDefaultKey);
    EXPECT_EQ(TORB_ObjRefFactory::NameServiceUrl(L"node9", 5000), host + "5000/" + kDefaultKey);

    RegistryTestStore::SetNumber(kSection, L"DefaultNSPort", 12000);
    RegistryTestStore::SetText(kSection, L"NameServiceObjectKey", L"NameService");
    // Once the registry names a default port, 49101 counts as unset just as 0 does, and both give
    // 12000. Other ports stand as the caller passed them, even 12001 right beside the default.
    const Case cases[] = {{0, "12000"}, {49101, "12000"}, {5000, "5000"}, {12001, "12001"}};
    for (const Case& c : cases) {
        EXPECT_EQ(TORB_ObjRefFactory::NameServiceUrl(L"node9", c.port), host + c.url + "/NameService") << c.port;
    }
    // Each value's meaning is written beside it.
    DWORD type = 0;
    std::string data;
    // The test wrote neither of these comment values itself; type and data merely receive them and
    // are not compared.
    EXPECT_TRUE(RegistryTestStore::Value(kSection, L"DefaultNSPortComment", type, data));
    EXPECT_TRUE(RegistryTestStore::Value(kSection, L"NameServiceObjectKeyComment", type, data));
}
