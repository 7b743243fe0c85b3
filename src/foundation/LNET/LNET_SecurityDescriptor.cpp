/*
 * Builds a security descriptor whose access list has three entries: everyone, the process's user
 * and its primary group. Build reads the two account SIDs from the process token, makes the list
 * and attaches it to the descriptor. The object owns the pieces that Free releases, and a new
 * Build starts by freeing the old ones.
 */
#include "LNET/LNET_SecurityDescriptor.h"

#include <memory>

#include "COMN/COMN_new.h"
#include "win32/Windows.h"

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

struct TrackedDelete {
    void operator()(BYTE* block) const { delete[] block; }
};
using TokenBuffer = std::unique_ptr<BYTE[], TrackedDelete>;

// Reads one kind of token information into a block twice the size asked for.
DWORD ReadToken(HANDLE token, TOKEN_INFORMATION_CLASS kind, TokenBuffer& buffer)
{
    DWORD needed = 0;
    // The first call has no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER; it only
    // serves to learn the size. If 40 bytes are needed, 80 are allocated.
    if (!GetTokenInformation(token, kind, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return GetLastError();
    }
    DWORD size = needed * 2;
    buffer.reset(new ("LNET_SecurityDescriptor", 119) BYTE[size]);
    if (!GetTokenInformation(token, kind, buffer.get(), size, &needed)) {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

EXPLICIT_ACCESS_W Entry(PSID sid, TRUSTEE_TYPE type, DWORD rights)
{
    EXPLICIT_ACCESS_W entry = {};
    entry.grfAccessPermissions = rights;
    entry.grfAccessMode = SET_ACCESS;
    // Both folders and files created below inherit the entry.
    entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = type;
    // With TRUSTEE_IS_SID, Windows reads this field as a SID pointer, not as a name, hence the
    // cast.
    entry.Trustee.ptstrName = static_cast<LPWSTR>(sid);
    return entry;
}

}  // namespace

LNET_SecurityDescriptor::LNET_SecurityDescriptor() : m_everyone(nullptr), m_acl(nullptr), m_descriptor(nullptr) {}

LNET_SecurityDescriptor::~LNET_SecurityDescriptor() { Free(); }

void LNET_SecurityDescriptor::Free()
{
    if (m_everyone != nullptr) {
        // Each piece goes back through the call that matches its allocation: FreeSid for
        // AllocateAndInitializeSid, LocalFree for the list and the descriptor.
        FreeSid(m_everyone);
        m_everyone = nullptr;
    }
    if (m_acl != nullptr) {
        LocalFree(m_acl);
        m_acl = nullptr;
    }
    if (m_descriptor != nullptr) {
        LocalFree(m_descriptor);
        m_descriptor = nullptr;
    }
}

DWORD LNET_SecurityDescriptor::Build()
{
    Free();
    HANDLE rawToken = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_READ, &rawToken)) {
        return GetLastError();
    }
    // From here on the token handle is closed on every return path.
    std::unique_ptr<void, HandleCloser> token(rawToken);
    // The SIDs used in the entries point into these two blocks, so both must stay alive until
    // SetEntriesInAclW has copied them into the list.
    TokenBuffer user;
    TokenBuffer group;
    DWORD error = ReadToken(rawToken, TokenUser, user);
    if (error == ERROR_SUCCESS) {
        error = ReadToken(rawToken, TokenPrimaryGroup, group);
    }
    if (error != ERROR_SUCCESS) {
        return error;
    }
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &m_everyone)) {
        return GetLastError();
    }
    // Everyone may read and traverse, not write: the process's user and its
    // group, which the other workflow servers share, have full control.
    EXPLICIT_ACCESS_W entries[3] = {
        Entry(m_everyone, TRUSTEE_IS_WELL_KNOWN_GROUP, GENERIC_READ | GENERIC_EXECUTE),
        Entry(reinterpret_cast<TOKEN_USER*>(user.get())->User.Sid, TRUSTEE_IS_USER, GENERIC_ALL),
        Entry(reinterpret_cast<TOKEN_PRIMARY_GROUP*>(group.get())->PrimaryGroup, TRUSTEE_IS_GROUP, GENERIC_ALL),
    };
    error = SetEntriesInAclW(3, entries, nullptr, &m_acl);
    if (error != ERROR_SUCCESS) {
        return error;
    }
    m_descriptor = LocalAlloc(LMEM_ZEROINIT, SECURITY_DESCRIPTOR_MIN_LENGTH);
    if (m_descriptor == nullptr) {
        return GetLastError();
    }
    // The descriptor stores only a pointer to m_acl, so the list must not be freed while the
    // descriptor is in use.
    if (!InitializeSecurityDescriptor(m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(m_descriptor, TRUE, m_acl, FALSE)) {
        return GetLastError();
    }
    return ERROR_SUCCESS;
}
