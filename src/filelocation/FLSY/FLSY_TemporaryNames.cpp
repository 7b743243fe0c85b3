#include "FLSY/FLSY_TemporaryNames.h"

#include <cstdint>

#include "win32/Win32File.h"

namespace {

constexpr std::wstring_view kCompanionPrefix = L"._";
constexpr std::wstring_view kOwnPrefix = L".~velmo-";
constexpr std::wstring_view kRestorePrefix = FLSY_RestoreTemporaryPrefix;
constexpr std::wstring_view kCompanionSuffix = FLSY_CompanionTemporarySuffix;
constexpr std::wstring_view kReplacedSuffix = L".replaced";
constexpr size_t kHashDigits = 16;
constexpr size_t kMaxNumberDigits = 20;

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsHexDigit(wchar_t c) { return IsDigit(c) || (c >= L'a' && c <= L'f'); }

// Takes the digits at the front of rest (1 to kMaxNumberDigits of them).
bool TakeNumber(std::wstring_view& rest)
{
    size_t count = 0;
    while (count < rest.size() && count < kMaxNumberDigits && IsDigit(rest[count])) {
        ++count;
    }
    rest.remove_prefix(count);
    return count > 0;
}

// ".~velmo-restore.<hex>", optionally ".<process id>.<serial>", optionally
// ".replaced".
bool IsRestoreName(std::wstring_view name)
{
    if (!name.starts_with(kRestorePrefix) || name.size() < kRestorePrefix.size() + kHashDigits) {
        return false;
    }
    std::wstring_view rest = name.substr(kRestorePrefix.size());
    for (size_t i = 0; i < kHashDigits; ++i) {
        if (!IsHexDigit(rest[i])) {
            return false;
        }
    }
    rest.remove_prefix(kHashDigits);
    if (rest.ends_with(kReplacedSuffix)) {
        rest.remove_suffix(kReplacedSuffix.size());
    }
    if (rest.empty()) {
        return true;
    }
    if (rest.front() != L'.') {
        return false;
    }
    rest.remove_prefix(1);
    if (!TakeNumber(rest) || rest.empty() || rest.front() != L'.') {
        return false;
    }
    rest.remove_prefix(1);
    return TakeNumber(rest) && rest.empty();
}

// The forms of a name that begins with "._": a restore's fork file, or a
// companion being written ("._<name>.~velmo-new", name not empty).
FLSY_TemporaryForm CompanionFormOf(std::wstring_view name)
{
    const std::wstring_view own = name.substr(kCompanionPrefix.size());
    if (IsRestoreName(own)) {
        return FLSY_TemporaryForm::kRestore;
    }
    if (own.size() > kCompanionSuffix.size() && own.ends_with(kCompanionSuffix)) {
        return FLSY_TemporaryForm::kCompanion;
    }
    return FLSY_TemporaryForm::kNone;
}

}  // namespace

FLSY_TemporaryForm FLSY_TemporaryFormOf(std::wstring_view name, bool folder)
{
    if (name.size() < 2 || name[0] != L'.') {
        return FLSY_TemporaryForm::kNone;
    }
    if (PlatformIsSetAsideName(name.data(), name.size())) {
        return FLSY_TemporaryForm::kSetAside;
    }
    if (folder) {
        return FLSY_TemporaryForm::kNone;
    }
    if (name.starts_with(kCompanionPrefix)) {
        return CompanionFormOf(name);
    }
    if (!name.starts_with(kOwnPrefix)) {
        return FLSY_TemporaryForm::kNone;
    }
    if (IsRestoreName(name)) {
        return FLSY_TemporaryForm::kRestore;
    }
    if (PlatformIsCopyTemporaryName(name.data(), name.size())) {
        return FLSY_TemporaryForm::kCopy;
    }
    return FLSY_TemporaryForm::kNone;
}

const wchar_t* FLSY_TemporaryFormText(FLSY_TemporaryForm form)
{
    switch (form) {
    case FLSY_TemporaryForm::kRestore:
        return L"a restore's file or fork file";
    case FLSY_TemporaryForm::kCompanion:
        return L"an AppleDouble file being written";
    case FLSY_TemporaryForm::kSetAside:
        return L"what a deletion moved aside";
    case FLSY_TemporaryForm::kCopy:
        return L"a copy being written";
    case FLSY_TemporaryForm::kNone:
        break;
    }
    return L"";
}

std::wstring FLSY_RestoreNameHash(std::wstring_view name)
{
    // A 64-bit FNV-1a hash of the name: a temporary name of its own per
    // online name that stays short whatever the online name's length.
    uint64_t hash = 14695981039346656037ULL;
    for (wchar_t c : name) {
        hash = (hash ^ static_cast<uint32_t>(c)) * 1099511628211ULL;
    }
    // The digits written here: swprintf cost a thousand instructions a
    // restored file.
    static const wchar_t kDigits[] = L"0123456789abcdef";
    std::wstring text(kHashDigits, L'0');
    for (size_t i = kHashDigits; i-- > 0; hash >>= 4) {
        text[i] = kDigits[hash & 0xf];
    }
    return text;
}

std::wstring_view FLSY_RestoreHashOf(std::wstring_view name)
{
    if (name.starts_with(kCompanionPrefix)) {
        name.remove_prefix(kCompanionPrefix.size());
    }
    if (!IsRestoreName(name)) {
        return {};
    }
    return name.substr(kRestorePrefix.size(), kHashDigits);
}
