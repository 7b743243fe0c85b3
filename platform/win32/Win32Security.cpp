/*
 * Builds and reads SIDs, access lists and security descriptors in their Windows byte layout, and
 * translates them to Unix terms. Users and groups become SIDs that carry the uid or gid, which is
 * how a token names its owner and how entries are matched later. Typically SetEntriesInAclW builds
 * a list, SetSecurityDescriptorDacl attaches it, and PlatformSecurityDescriptorMode reduces it to
 * permission bits. The descriptor holds only a pointer to the list, so the list must outlive it.
 */
#include "win32/Win32Security.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "win32/Win32Error.h"
#include "win32/Win32Handle.h"
#include "win32/Win32Messages.h"
#include "win32/Win32Process.h"

namespace {

// This bound limits a valid SID to 8 + 15 * 4 = 68 bytes.
constexpr BYTE kMaxSubAuthorities = 15;

// The SID's bytes: revision, count of sub-authorities, the 6-byte
// authority, then each sub-authority as a 32-bit number.
struct SidHeader {
    BYTE Revision;
    BYTE SubAuthorityCount;
    BYTE IdentifierAuthority[6];
};
// The header is copied as one block and the sub-authorities start right behind it, so padding
// would shift them all.
static_assert(sizeof(SidHeader) == 8, "SID header layout");

using SidBytes = std::vector<BYTE>;

// Two sub-authorities give 8 + 2 * 4 = 16 bytes. The numbers are copied with memcpy, in the
// machine's own byte order, because the byte vector promises no DWORD alignment to the type
// system.
SidBytes MakeSid(const BYTE (&authority)[6], std::initializer_list<DWORD> subAuthorities)
{
    SidBytes sid(sizeof(SidHeader) + subAuthorities.size() * sizeof(DWORD));
    SidHeader header = {1, static_cast<BYTE>(subAuthorities.size()), {}};
    std::memcpy(header.IdentifierAuthority, authority, 6);
    std::memcpy(sid.data(), &header, sizeof(header));
    size_t offset = sizeof(header);
    for (DWORD value : subAuthorities) {
        std::memcpy(sid.data() + offset, &value, sizeof(value));
        offset += sizeof(value);
    }
    return sid;
}

// The authority is stored with its most significant byte first, so a small number sits in the last
// byte.
const BYTE kWorldAuthority[6] = {0, 0, 0, 0, 0, 1};
const BYTE kUnixAuthority[6] = {0, 0, 0, 0, 0, 22};

// The same uid always gives the same bytes, so SIDs can be compared as plain vectors.
SidBytes UserSid(uid_t uid) { return MakeSid(kUnixAuthority, {SECURITY_UNIX_USER_RID, static_cast<DWORD>(uid)}); }
SidBytes GroupSid(gid_t gid) { return MakeSid(kUnixAuthority, {SECURITY_UNIX_GROUP_RID, static_cast<DWORD>(gid)}); }
SidBytes EveryoneSid() { return MakeSid(kWorldAuthority, {SECURITY_WORLD_RID}); }

// An invalid or null SID has length 0 and gives an empty vector.
SidBytes CopyOfSid(PSID sid) { return SidBytes(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid)); }

// The ids are taken when the token is made; a later change of the effective user or group does not
// show in it.
class Token : public PlatformKernelObject {
public:
    Token() : m_user(UserSid(::geteuid())), m_group(GroupSid(::getegid())) {}
    const SidBytes& User() const { return m_user; }
    const SidBytes& Group() const { return m_group; }

private:
    SidBytes m_user;
    SidBytes m_group;
};

// A working copy of one entry that owns its SID, so entries can be removed and reordered without
// touching the list they came from.
struct Ace {
    BYTE type;
    BYTE flags;
    ACCESS_MASK mask;
    SidBytes sid;
};

std::vector<Ace> ReadAcl(PACL acl)
{
    std::vector<Ace> aces;
    if (acl == nullptr) {
        return aces;
    }
    for (DWORD i = 0; i < acl->AceCount; ++i) {
        LPVOID raw = nullptr;
        if (!GetAce(acl, i, &raw)) {
            break;
        }
        // Allowing and denying entries share this layout, so one cast serves both; the type is
        // carried along for the caller to tell them apart.
        auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(raw);
        aces.push_back({ace->Header.AceType, ace->Header.AceFlags, ace->Mask, CopyOfSid(&ace->SidStart)});
    }
    return aces;
}

// Folds Windows rights into one Unix digit: read 4, write 2, execute 1. GENERIC_READ with
// FILE_APPEND_DATA gives 6. Rights outside these groups, such as deleting, leave no bit.
BYTE RightsBits(ACCESS_MASK mask)
{
    BYTE bits = 0;
    if (mask & (GENERIC_ALL | GENERIC_READ | FILE_READ_DATA)) bits |= 4;
    if (mask & (GENERIC_ALL | GENERIC_WRITE | FILE_WRITE_DATA | FILE_APPEND_DATA)) bits |= 2;
    if (mask & (GENERIC_ALL | GENERIC_EXECUTE | FILE_EXECUTE)) bits |= 1;
    return bits;
}

}  // namespace

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token)
{
    if (token == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only the calling process has a token here; a handle to another process is denied.
    if (PlatformProcessIdOfHandle(process) != GetCurrentProcessId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    *token = PlatformInsertHandle(std::make_shared<Token>());
    return TRUE;
}

// Writes the fixed structure and puts the SID right behind it in the same buffer. The structure
// points into that buffer, so a byte copy made elsewhere would still refer to the first one.
BOOL GetTokenInformation(HANDLE handle, TOKEN_INFORMATION_CLASS kind, LPVOID information, DWORD length,
                         PDWORD lengthNeeded)
{
    std::shared_ptr<Token> token = PlatformReferenceHandleAs<Token>(handle);
    if (!token) {
        return FALSE;
    }
    if (kind != TokenUser && kind != TokenPrimaryGroup) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const SidBytes& sid = kind == TokenUser ? token->User() : token->Group();
    size_t head = kind == TokenUser ? sizeof(TOKEN_USER) : sizeof(TOKEN_PRIMARY_GROUP);
    DWORD needed = static_cast<DWORD>(head + sid.size());
    // The size is reported before the buffer is checked, so a caller can ask with a null buffer,
    // allocate and call again.
    if (lengthNeeded != nullptr) {
        *lengthNeeded = needed;
    }
    if (information == nullptr || length < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    BYTE* copy = static_cast<BYTE*>(information) + head;
    std::memcpy(copy, sid.data(), sid.size());
    if (kind == TokenUser) {
        auto* user = static_cast<TOKEN_USER*>(information);
        user->User.Sid = copy;
        user->User.Attributes = 0;
    } else {
        static_cast<TOKEN_PRIMARY_GROUP*>(information)->PrimaryGroup = copy;
    }
    return TRUE;
}

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1, DWORD s2,
                              DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid)
{
    // There are eight value parameters, so a larger count would read past the array below.
    if (authority == nullptr || sid == nullptr || count > 8) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD values[8] = {s0, s1, s2, s3, s4, s5, s6, s7};
    size_t size = sizeof(SidHeader) + count * sizeof(DWORD);
    // The caller owns this block and must give it back through FreeSid, which matches this malloc.
    BYTE* block = static_cast<BYTE*>(std::malloc(size));
    if (block == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    SidHeader header = {1, count, {}};
    std::memcpy(header.IdentifierAuthority, authority->Value, 6);
    std::memcpy(block, &header, sizeof(header));
    std::memcpy(block + sizeof(header), values, count * sizeof(DWORD));
    *sid = block;
    return TRUE;
}

// Only for SIDs from AllocateAndInitializeSid. A SID inside token information is part of a larger
// buffer and must not be passed. Null is allowed, and the result is always null.
PVOID FreeSid(PSID sid)
{
    std::free(sid);
    return nullptr;
}

// Looks only at the revision and the count. It cannot tell whether the memory behind the header
// really holds that many sub-authorities.
BOOL IsValidSid(PSID sid)
{
    if (sid == nullptr) {
        return FALSE;
    }
    const auto* header = static_cast<const SidHeader*>(sid);
    return header->Revision == 1 && header->SubAuthorityCount <= kMaxSubAuthorities;
}

// Returns 0 for an invalid SID, without setting the last error.
DWORD GetLengthSid(PSID sid)
{
    return IsValidSid(sid) ? static_cast<DWORD>(sizeof(SidHeader) +
                                                static_cast<const SidHeader*>(sid)->SubAuthorityCount * sizeof(DWORD))
                           : 0;
}

BOOL EqualSid(PSID a, PSID b)
{
    if (!IsValidSid(a) || !IsValidSid(b)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD length = GetLengthSid(a);
    // FALSE can mean different or invalid; clearing the error here lets the caller tell them
    // apart.
    SetLastError(ERROR_SUCCESS);
    // Comparing lengths first keeps memcmp from reading past the shorter SID.
    return length == GetLengthSid(b) && std::memcmp(a, b, length) == 0;
}

// Merges the changes into a copy of the old list and lays out a new one; the old list is not
// modified. The error is the return value, not the last error, and newAcl is written only on
// success. The new block comes from LocalAlloc, so the caller frees it with LocalFree.
DWORD SetEntriesInAclW(ULONG count, EXPLICIT_ACCESS_W* entries, PACL oldAcl, PACL* newAcl)
{
    if (newAcl == nullptr || (count > 0 && entries == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    std::vector<Ace> aces = ReadAcl(oldAcl);
    for (ULONG i = 0; i < count; ++i) {
        const EXPLICIT_ACCESS_W& entry = entries[i];
        if (entry.grfAccessMode == NOT_USED_ACCESS) {
            continue;
        }
        // With TRUSTEE_IS_SID the name field carries a SID pointer. The form is tested first
        // below, so a real name is never read as a SID.
        PSID trusteeSid = reinterpret_cast<PSID>(entry.Trustee.ptstrName);
        if (entry.Trustee.TrusteeForm != TRUSTEE_IS_SID || !IsValidSid(trusteeSid)) {
            return ERROR_INVALID_PARAMETER;
        }
        SidBytes sid = CopyOfSid(trusteeSid);
        // Only the two flags for passing an entry on to files and folders are kept.
        BYTE flags = static_cast<BYTE>(entry.grfInheritance & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
        switch (entry.grfAccessMode) {
        case SET_ACCESS:
        case REVOKE_ACCESS:
            // Both modes drop every entry for this SID, denying ones included. SET_ACCESS then
            // adds its single new entry, while GRANT_ACCESS below leaves the existing ones in
            // place.
            aces.erase(std::remove_if(aces.begin(), aces.end(), [&](const Ace& ace) { return ace.sid == sid; }),
                       aces.end());
            if (entry.grfAccessMode == SET_ACCESS) {
                aces.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, entry.grfAccessPermissions, sid});
            }
            break;
        case GRANT_ACCESS:
            aces.push_back({ACCESS_ALLOWED_ACE_TYPE, flags, entry.grfAccessPermissions, sid});
            break;
        case DENY_ACCESS:
            aces.push_back({ACCESS_DENIED_ACE_TYPE, flags, entry.grfAccessPermissions, sid});
            break;
        default:
            return ERROR_INVALID_PARAMETER;
        }
    }
    // Denying entries come first, as in a canonical list.
    std::stable_partition(aces.begin(), aces.end(), [](const Ace& ace) { return ace.type == ACCESS_DENIED_ACE_TYPE; });
    size_t size = sizeof(ACL);
    for (const Ace& ace : aces) {
        // SidStart is already the first DWORD of the SID, so the entry is measured up to its
        // offset; sizeof would count those 4 bytes twice. A 16-byte SID makes an entry of 8 + 16 =
        // 24 bytes.
        size += offsetof(ACCESS_ALLOWED_ACE, SidStart) + ace.sid.size();
    }
    // The list stores its total size in a WORD, so a larger one could not be described.
    if (size > 0xFFFF) {
        return ERROR_INVALID_PARAMETER;
    }
    BYTE* block = static_cast<BYTE*>(LocalAlloc(LMEM_ZEROINIT, size));
    if (block == nullptr) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    ACL header = {ACL_REVISION, 0, static_cast<WORD>(size), static_cast<WORD>(aces.size()), 0};
    std::memcpy(block, &header, sizeof(header));
    size_t offset = sizeof(ACL);
    for (const Ace& ace : aces) {
        WORD aceSize = static_cast<WORD>(offsetof(ACCESS_ALLOWED_ACE, SidStart) + ace.sid.size());
        ACE_HEADER aceHeader = {ace.type, ace.flags, aceSize};
        std::memcpy(block + offset, &aceHeader, sizeof(aceHeader));
        std::memcpy(block + offset + offsetof(ACCESS_ALLOWED_ACE, Mask), &ace.mask, sizeof(ace.mask));
        std::memcpy(block + offset + offsetof(ACCESS_ALLOWED_ACE, SidStart), ace.sid.data(), ace.sid.size());
        offset += aceSize;
    }
    *newAcl = reinterpret_cast<PACL>(block);
    return ERROR_SUCCESS;
}

// Entries differ in length, so the way to number index leads through the AceSize of each one
// before it. The result points into the list and lasts only as long as the list does.
BOOL GetAce(PACL acl, DWORD index, LPVOID* ace)
{
    if (acl == nullptr || ace == nullptr || index >= acl->AceCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    BYTE* at = reinterpret_cast<BYTE*>(acl) + sizeof(ACL);
    for (DWORD i = 0; i < index; ++i) {
        at += reinterpret_cast<ACE_HEADER*>(at)->AceSize;
    }
    *ace = at;
    return TRUE;
}

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision)
{
    if (descriptor == nullptr || revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Zeroing leaves the descriptor without a DACL until SetSecurityDescriptorDacl is called.
    std::memset(descriptor, 0, sizeof(SECURITY_DESCRIPTOR));
    static_cast<SECURITY_DESCRIPTOR*>(descriptor)->Revision = SECURITY_DESCRIPTOR_REVISION;
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted)
{
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (sd == nullptr || sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Flags and pointer are cleared first, so a call with present FALSE removes an earlier list
    // and leaves no stale flag.
    sd->Control &= static_cast<WORD>(~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    sd->Dacl = nullptr;
    if (present) {
        sd->Control |= SE_DACL_PRESENT;
        // The pointer is stored as given: the caller keeps ownership, and a null list still counts
        // as present.
        sd->Dacl = dacl;
        if (defaulted) {
            sd->Control |= SE_DACL_DEFAULTED;
        }
    }
    return TRUE;
}

BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl, LPBOOL defaulted)
{
    auto* sd = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (sd == nullptr || present == nullptr || dacl == nullptr || defaulted == nullptr ||
        sd->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *present = (sd->Control & SE_DACL_PRESENT) != 0;
    *dacl = *present ? sd->Dacl : nullptr;
    *defaulted = (sd->Control & SE_DACL_DEFAULTED) != 0;
    return TRUE;
}

// Reduces the DACL to owner, group and other bits for the current effective user and group. If
// everyone may read and the user has GENERIC_ALL, the digits are 7, 4 and 4, so the mode is octal
// 744. Without a list, or with a null one, it returns FALSE and leaves mode unset, so the caller
// has to choose its own default.
BOOL PlatformSecurityDescriptorMode(PSECURITY_DESCRIPTOR descriptor, DWORD* mode)
{
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    if (mode == nullptr || !GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present ||
        dacl == nullptr) {
        return FALSE;
    }
    const SidBytes everyone = EveryoneSid();
    const SidBytes user = UserSid(::geteuid());
    const SidBytes group = GroupSid(::getegid());
    BYTE allowed[3] = {};  // owner, group, other
    BYTE denied[3] = {};
    for (const Ace& ace : ReadAcl(dacl)) {
        // An entry for everyone counts in all three classes. SIDs of other users or groups match
        // none and have no effect.
        bool classes[3] = {ace.sid == everyone || ace.sid == user, ace.sid == everyone || ace.sid == group,
                           ace.sid == everyone};
        // Entries that neither allow nor deny get no target and are skipped.
        BYTE* target = ace.type == ACCESS_DENIED_ACE_TYPE ? denied : ace.type == ACCESS_ALLOWED_ACE_TYPE ? allowed
                                                                                                          : nullptr;
        for (int c = 0; target != nullptr && c < 3; ++c) {
            if (classes[c]) {
                target[c] |= RightsBits(ace.mask);
            }
        }
    }
    *mode = 0;
    // Denied bits win wherever they stand in the list: allowed 7 with denied 2 leaves 5. The
    // shifts are 6, 3 and 0, so an owner digit of 5 becomes octal 500.
    for (int c = 0; c < 3; ++c) {
        *mode |= static_cast<DWORD>(allowed[c] & ~denied[c] & 7) << (6 - 3 * c);
    }
    return TRUE;
}
