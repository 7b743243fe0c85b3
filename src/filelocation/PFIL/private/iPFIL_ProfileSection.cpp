#include "private/iPFIL_ProfileSection.h"

#include <cwchar>

#include "STRG/STRG_functions.h"
#include "diag/DIAG_Assert.h"
#include "win32/Win32Profile.h"

namespace {

const wchar_t kFile[] = L"iPFIL_ProfileSection";
constexpr DWORD kBufferStep = 3072;

}  // namespace

iPFIL_ProfileSection::iPFIL_ProfileSection(const wchar_t* fileName, const wchar_t* section)
{
    if (fileName == nullptr) {
        DIAG_OnAssertFailure(L"pFileName != 0", nullptr, kFile, __LINE__);
    }
    if (section == nullptr) {
        DIAG_OnAssertFailure(L"pSection != 0", nullptr, kFile, __LINE__);
    }
    m_fileName = fileName != nullptr ? fileName : L"";
    m_section = section != nullptr ? section : L"";
}

void iPFIL_ProfileSection::ReadSection()
{
    m_read = true;
    DWORD size = kBufferStep;
    for (;;) {
        m_buffer.assign(size, L'\0');
        DWORD answer = GetPrivateProfileSectionW(m_section, m_buffer.data(), size, m_fileName);
        if (answer != size - 2) {
            m_pNext = answer != 0 ? m_buffer.data() : nullptr;
            return;
        }
        size += kBufferStep;
    }
}

bool iPFIL_ProfileSection::Next()
{
    if (!m_read) {
        ReadSection();
    }
    if (m_pNext == nullptr || *m_pNext == L'\0') {
        return false;
    }
    size_t length = std::wcslen(m_pNext);
    RWWString entry = STRG_DecodeUnicodeEscapes(RWWString(m_pNext, length));
    size_t equals = entry.first(L'=');
    if (equals == RW_NPOS) {
        m_key = entry;
        m_value = RWWString();
    } else {
        m_key = entry(0, equals);
        m_value = entry(equals + 1, entry.length() - equals - 1);
    }
    m_pNext += length + 1;
    return true;
}

const RWWString& iPFIL_ProfileSection::GetKey() const
{
    if (m_pNext == nullptr) {
        DIAG_OnAssertFailure(L"m_pNext != 0", nullptr, kFile, __LINE__);
    }
    return m_key;
}

const RWWString& iPFIL_ProfileSection::GetValue() const
{
    if (m_pNext == nullptr) {
        DIAG_OnAssertFailure(L"m_pNext != 0", nullptr, kFile, __LINE__);
    }
    return m_value;
}
