/*
 * Checks the LNET host name, IPv4 look-up and security descriptor functions against the running
 * Linux system. The address tests compare raw network-order bytes with dotted text, and pin down
 * that a failed look-up returns -1 and leaves the caller's output as it was. The case with many
 * addresses runs a separate probe program and judges it by its exit code and its one line of
 * output. The descriptor test reads the access list entry by entry, then puts the mode derived
 * from it on a real folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "LNET/LNET_SecurityDescriptor.h"
#include "LNET/LNET_functions.h"
#include "testsupport/TestSupport.h"
#include "win32/Windows.h"

using testsupport::RunChild;

TEST(LNET_GetComputerName, IsTheHostNameInCapitals)
{
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
    std::string expected(host);
    // The first label, cut to 15 characters, is what is expected: "build-server-machine.lan"
    // becomes "build-server-ma" before the capitals. Without a dot, find gives npos and the whole
    // name goes on to the second cut.
    expected = expected.substr(0, expected.find('.')).substr(0, 15);
    for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(LNET_GetComputerName().toMultiByte().std(), expected);
}

TEST(LNET_AddressToText, DottedQuads)
{
    struct Case {
        unsigned char bytes[4];
        const char* text;
    };
    const Case cases[] = {{{127, 0, 0, 1}, "127.0.0.1"}, {{192, 168, 10, 254}, "192.168.10.254"}, {{0, 0, 0, 0}, "0.0.0.0"}};
    for (const Case& c : cases) {
        ULONG address = 0;
        std::memcpy(&address, c.bytes, 4);  // network order: first byte first
        char text[16];
        EXPECT_EQ(LNET_AddressToText(address, text), 0);
        EXPECT_STREQ(text, c.text);
    }
}

TEST(LNET_GetHostAddress, ResolvesOrLeavesTheOutputAlone)
{
    ULONG address = 0;
    ASSERT_EQ(LNET_GetHostAddress(L"localhost", address), 0);
    const unsigned char loopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(std::memcmp(&address, loopback, 4), 0);
    char text[16] = "untouched";
    EXPECT_EQ(LNET_GetHostAddressText(L"localhost", text), 0);
    EXPECT_STREQ(text, "127.0.0.1");

    // A recognisable non-zero value, so that an output cleared or half written on failure would
    // show. The .invalid domain is reserved and does not resolve.
    ULONG kept = 0x12345678;
    EXPECT_EQ(LNET_GetHostAddress(L"no-such-host.invalid", kept), -1);
    EXPECT_EQ(kept, 0x12345678u);
    char untouched[16] = "untouched";
    EXPECT_EQ(LNET_GetHostAddressText(L"no-such-host.invalid", untouched), -1);
    EXPECT_STREQ(untouched, "untouched");
}

// A name with many addresses needs more than the first buffer of 240
// bytes. Linux gives no per-process hosts file, so the probe runs in a
// private mount namespace where /etc/hosts is the test's own.
TEST(LNET_GetHostAddress, ANameWithManyAddressesNeedsASecondBuffer)
{
    // A trial run that binds the file onto itself: it needs the same rights as the real mount
    // below, so a machine without them skips the test instead of failing it.
    if (RunChild({"/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount --bind /etc/hosts /etc/hosts"}).exitCode != 0) {
        GTEST_SKIP() << "no private mount namespaces here (they need root)";
    }
    testsupport::TempDir dir;
    std::set<std::string> addresses;
    std::string hosts;
    for (int i = 1; i <= 6; ++i) {
        std::string address = "127.0.3." + std::to_string(i);
        addresses.insert(address);
        hosts += address + " velmo-many\n";
    }
    testsupport::WriteFile(dir.file("hosts"), hosts);
    // The argument after the script reaches sh as $0, so the host name gets to the probe without
    // being pasted into the script. The exec makes the probe's exit code the child's, and && keeps
    // it from running with the machine's real hosts file.
    std::string script = "mount --bind '" + dir.file("hosts") + "' /etc/hosts && exec '" + LNET_PROBE + "' \"$0\"";
    auto result = RunChild({"/usr/bin/unshare", "-m", "/bin/sh", "-c", script, "velmo-many"});
    ASSERT_EQ(result.exitCode, 0) << result.error;
    ASSERT_EQ(result.output.rfind("0 ", 0), 0u) << result.output;
    std::string address = result.output.substr(2, result.output.size() - 3);
    EXPECT_EQ(addresses.count(address), 1u) << address;
}

TEST(LNET_SecurityDescriptor, OwnerAndGroupFullOthersReadAndTraverse)
{
    LNET_SecurityDescriptor descriptor;
    EXPECT_EQ(descriptor.Get(), nullptr);
    ASSERT_EQ(descriptor.Build(), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(descriptor.Get(), nullptr);
    BOOL present = FALSE;
    // Both flags start as the opposite of what is expected, so a call that did not write them
    // would be noticed.
    BOOL defaulted = TRUE;
    PACL acl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor.Get(), &present, &acl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_FALSE(defaulted);
    ASSERT_EQ(acl->AceCount, 3);
    struct Expected {
        BYTE authority;
        DWORD firstSubAuthority;
        ACCESS_MASK mask;
    };
    const Expected entries[] = {{1, 0, GENERIC_READ | GENERIC_EXECUTE},  // Everyone first
                                {22, 1, GENERIC_ALL},
                                {22, 2, GENERIC_ALL}};
    for (DWORD i = 0; i < 3; ++i) {
        LPVOID raw = nullptr;
        ASSERT_TRUE(GetAce(acl, i, &raw));
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
        EXPECT_EQ(ace->Mask, entries[i].mask) << i;
        const BYTE* sid = reinterpret_cast<const BYTE*>(&ace->SidStart);
        // A SID begins with a revision byte, a count byte and a six-byte authority with its high
        // byte first. Byte 7 is therefore the low byte of the authority, and the first
        // sub-authority follows at byte 8.
        EXPECT_EQ(sid[7], entries[i].authority) << i;
        DWORD first = 0;
        std::memcpy(&first, sid + 8, 4);
        EXPECT_EQ(first, entries[i].firstSubAuthority) << i;
    }

    DWORD mode = 0;
    ASSERT_TRUE(PlatformSecurityDescriptorMode(descriptor.Get(), &mode));
    // GENERIC_ALL for two of the entries gives 7 and 7, read and execute for Everyone gives 5.
    EXPECT_EQ(mode, 0775u);
    // A folder created with it: not writable by others, whatever the umask.
    testsupport::TempDir dir;
    std::string folder = dir.file("jacket");
    // The umask belongs to the whole process, so it is put back as soon as the folder exists. The
    // folder starts without any rights and gets them from chmod, which the umask does not touch.
    mode_t previous = ::umask(0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0), 0);
    ::umask(previous);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0775u);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u);

    // Building again gives a fresh descriptor.
    ASSERT_EQ(descriptor.Build(), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_TRUE(PlatformSecurityDescriptorMode(descriptor.Get(), &mode));
    EXPECT_EQ(mode, 0775u);
}
