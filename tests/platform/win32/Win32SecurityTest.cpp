/*
 * Builds SIDs, access lists and security descriptors and checks their layout and the permission
 * bits they turn into. Sid makes an identity, Access wraps it in an entry, and ModeOf carries a
 * set of entries through an access list and a descriptor to PlatformSecurityDescriptorMode.
 * Authority 22 stands for the host's own ids, with a first part of 1 for a user and 2 for a group;
 * authority 1 with part 0 is everyone. The entries borrow the SID pointers, so the Sid objects
 * must outlive them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <vector>

#include "win32/Windows.h"

namespace {

// A SID from its authority and sub-authorities, freed at scope end.
class Sid {
public:
    // The call takes eight sub-authorities and a count of those in use, so parts may hold at most
    // eight and the others are filled with 0. The authority goes into the last of six bytes, the
    // lowest one.
    Sid(BYTE authority, std::initializer_list<DWORD> parts)
    {
        SID_IDENTIFIER_AUTHORITY id = {{0, 0, 0, 0, 0, authority}};
        std::vector<DWORD> p(parts);
        p.resize(8, 0);
        EXPECT_TRUE(AllocateAndInitializeSid(&id, static_cast<BYTE>(parts.size()), p[0], p[1], p[2], p[3], p[4], p[5],
                                             p[6], p[7], &m_sid));
    }
    ~Sid() { FreeSid(m_sid); }
    PSID get() const { return m_sid; }

private:
    PSID m_sid = nullptr;
};

EXPLICIT_ACCESS_W Access(PSID sid, ACCESS_MODE mode, DWORD rights)
{
    EXPLICIT_ACCESS_W entry = {};
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = mode;
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    // This form makes ptstrName be read as a SID pointer; the cast below only satisfies the
    // field's type.
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    return entry;
}

// Takes the entries by value because SetEntriesInAclW wants a pointer it may write through. An
// empty set must still give a list, as the caller expects mode 0000 for it and not a failure.
DWORD ModeOf(std::vector<EXPLICIT_ACCESS_W> entries, bool* known = nullptr)
{
    PACL acl = nullptr;
    EXPECT_EQ(SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &acl),
              static_cast<DWORD>(ERROR_SUCCESS));
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    // No permission mode has this value, so a mode that was never written shows up in the
    // comparison.
    DWORD mode = 0xFFFF;
    BOOL ok = PlatformSecurityDescriptorMode(&sd, &mode);
    if (known != nullptr) *known = ok != FALSE;
    // The descriptor points to the list instead of copying it, so the list may go only after the
    // mode is read.
    LocalFree(acl);
    return mode;
}

}  // namespace

TEST(Win32Security, TheTokenNamesTheEffectiveUserAndGroup)
{
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_READ, &token));
    DWORD needed = 0;
    // The first call, without a buffer, fails but leaves the required size in needed; the second
    // fills a buffer of that size.
    EXPECT_FALSE(GetTokenInformation(token, TokenUser, nullptr, 0, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), needed, &needed));
    Sid user(22, {1, static_cast<DWORD>(::geteuid())});
    EXPECT_TRUE(EqualSid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, user.get()));
    // Eight bytes of header and authority, then two sub-authorities of four bytes each.
    EXPECT_EQ(GetLengthSid(user.get()), 16u);

    ASSERT_FALSE(GetTokenInformation(token, TokenPrimaryGroup, nullptr, 0, &needed));
    buffer.assign(needed, 0);
    ASSERT_TRUE(GetTokenInformation(token, TokenPrimaryGroup, buffer.data(), needed, &needed));
    Sid group(22, {2, static_cast<DWORD>(::getegid())});
    EXPECT_TRUE(EqualSid(reinterpret_cast<TOKEN_PRIMARY_GROUP*>(buffer.data())->PrimaryGroup, group.get()));
    EXPECT_TRUE(CloseHandle(token));

    HANDLE other = nullptr;
    EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(0x1234), TOKEN_READ, &other));
}

TEST(Win32Security, AccessListsKeepTheWindowsLayout)
{
    Sid everyone(1, {0});
    Sid someone(22, {1, 4242});
    std::vector<EXPLICIT_ACCESS_W> entries = {Access(everyone.get(), SET_ACCESS, GENERIC_READ),
                                              Access(someone.get(), DENY_ACCESS, GENERIC_WRITE)};
    PACL acl = nullptr;
    ASSERT_EQ(SetEntriesInAclW(2, entries.data(), nullptr, &acl), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_EQ(acl->AclRevision, ACL_REVISION);
    EXPECT_EQ(acl->AceCount, 2);
    // An 8-byte list header, then for each entry 8 bytes of header and mask before its SID: 12
    // bytes for one sub-authority, 16 for two, 52 in all.
    EXPECT_EQ(acl->AclSize, 8 + (8 + 12) + (8 + 16));
    LPVOID raw = nullptr;
    ASSERT_TRUE(GetAce(acl, 0, &raw));  // denying entries come first
    // Denying and allowing entries share one layout, so this type reads both.
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    EXPECT_EQ(ace->Header.AceType, ACCESS_DENIED_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    // The SID lies inside the entry, beginning at SidStart, so the field's address serves as the
    // SID pointer.
    EXPECT_TRUE(EqualSid(&ace->SidStart, someone.get()));
    ASSERT_TRUE(GetAce(acl, 1, &raw));
    ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Mask, static_cast<ACCESS_MASK>(GENERIC_READ));
    EXPECT_FALSE(GetAce(acl, 2, &raw));

    // SET_ACCESS replaces what the old list gives a trustee; REVOKE drops it.
    std::vector<EXPLICIT_ACCESS_W> changes = {Access(everyone.get(), SET_ACCESS, GENERIC_ALL),
                                              Access(someone.get(), REVOKE_ACCESS, 0)};
    // The old list is only read here; the result is a list of its own, and both are freed.
    PACL changed = nullptr;
    ASSERT_EQ(SetEntriesInAclW(2, changes.data(), acl, &changed), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(changed->AceCount, 1);
    ASSERT_TRUE(GetAce(changed, 0, &raw));
    EXPECT_EQ(static_cast<ACCESS_ALLOWED_ACE*>(raw)->Mask, static_cast<ACCESS_MASK>(GENERIC_ALL));
    LocalFree(changed);
    LocalFree(acl);
}

TEST(Win32Security, DescriptorsBecomePermissionBits)
{
    Sid everyone(1, {0});
    Sid user(22, {1, static_cast<DWORD>(::geteuid())});
    Sid group(22, {2, static_cast<DWORD>(::getegid())});
    Sid stranger(22, {1, static_cast<DWORD>(::geteuid()) + 1});
    struct Case {
        std::vector<EXPLICIT_ACCESS_W> entries;
        DWORD mode;
    };
    // Others get what everyone gets, and the group does too: in the second case it has no entry
    // and still ends with 7. Rights of a stranger map to no digit. In the case with a denial
    // everyone gives 0777, and denying write to the group takes 2 from the middle digit, leaving
    // 0757.
    const Case cases[] = {
        {{Access(everyone.get(), SET_ACCESS, GENERIC_READ | GENERIC_EXECUTE),
          Access(user.get(), SET_ACCESS, GENERIC_ALL), Access(group.get(), SET_ACCESS, GENERIC_ALL)},
         0775},
        {{Access(everyone.get(), SET_ACCESS, GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE),
          Access(user.get(), SET_ACCESS, GENERIC_ALL)},
         0777},
        {{Access(user.get(), SET_ACCESS, FILE_ALL_ACCESS)}, 0700},
        {{Access(group.get(), SET_ACCESS, FILE_READ_DATA | FILE_TRAVERSE)}, 0050},
        {{Access(stranger.get(), SET_ACCESS, GENERIC_ALL)}, 0000},
        {{Access(everyone.get(), SET_ACCESS, GENERIC_ALL), Access(group.get(), DENY_ACCESS, GENERIC_WRITE)}, 0757},
        {{}, 0000},
    };
    for (const Case& c : cases) {
        bool known = false;
        EXPECT_EQ(ModeOf(c.entries, &known), c.mode) << std::oct << c.mode;
        EXPECT_TRUE(known);
    }
    // A descriptor without a list, or with a null one, has no mode to tell and the call fails,
    // unlike the empty list above, which gives 0000.
    SECURITY_DESCRIPTOR noList;
    InitializeSecurityDescriptor(&noList, SECURITY_DESCRIPTOR_REVISION);
    DWORD mode = 0;
    EXPECT_FALSE(PlatformSecurityDescriptorMode(&noList, &mode));
    SetSecurityDescriptorDacl(&noList, TRUE, nullptr, FALSE);
    EXPECT_FALSE(PlatformSecurityDescriptorMode(&noList, &mode));
}
