#include "CMTF/CMTF_LabelRecognizers.h"

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>

#include "CMTF/CMTF_DescriptorBlock.h"
#include "CMTF/CMTF_Layout.h"
#include "CMTF/CMTF_TapeFormat.h"
#include "SEQM/SEQM_Velmo10TapeFormat.h"
#include "win32/Win32Error.h"
#include "win32/Win32Module.h"

namespace {

namespace Layout = CMTF_Layout;

constexpr DWORD kUuidLength = 36;
// The TAPE block's media description.
constexpr DWORD kDescription = Layout::Tape::MediaLabel;

void CopyType(WCHAR type[64], const std::wstring& text)
{
    size_t length = std::min<size_t>(text.size(), 63);
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length), type);
    type[length] = 0;
}

bool IsUuidText(const std::wstring& text)
{
    if (text.size() != kUuidLength) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != L'-' : std::iswxdigit(text[i]) == 0) {
            return false;
        }
    }
    return true;
}

// The TAPE block's media description, read within the label's bytes.
bool Description(const BYTE* label, DWORD length, std::wstring& text)
{
    if (length < kDescription + Layout::kAddressSize || std::memcmp(label + Layout::Header::Type, "TAPE", 4) != 0) {
        return false;
    }
    const DWORD size = CMTF_Get16(label + kDescription + Layout::Address::Size);
    const DWORD offset = CMTF_Get16(label + kDescription + Layout::Address::Offset);
    if (offset < Layout::Header::End || offset > length || size > length - offset) {
        return false;
    }
    const BYTE* at = label + offset;
    if (label[Layout::Header::StringType] == 2) {
        for (DWORD i = 0; i + 1 < size; i += 2) {
            text.push_back(static_cast<wchar_t>(CMTF_Get16(at + i)));
        }
    } else {
        text.assign(at, at + size);
    }
    return true;
}

}  // namespace

bool CMTF_RecognizeVelmo10Label(const BYTE* label, DWORD length, WCHAR type[64], BYTE id[255], DWORD* idLength)
{
    SEQM_Velmo10TapeFormat format(16384, nullptr);
    SEQM_MediaLabelInfo info{};
    if (label == nullptr || format.claimMediaLabel(label, length, info) != 0) {
        return false;
    }
    CopyType(type, info.LabelType);
    *idLength = std::min<DWORD>(info.LabelIDSize, 255);
    std::memcpy(id, info.LabelID, *idLength);
    return true;
}

bool CMTF_RecognizeMtfLabel(const BYTE* label, DWORD length, WCHAR type[64], BYTE id[255], DWORD* idLength)
{
    std::wstring description;
    if (label == nullptr || !Description(label, length, description)) {
        return false;
    }
    for (size_t brace = description.find(L'{'); brace != std::wstring::npos;
         brace = description.find(L'{', brace + 1)) {
        std::wstring text = description.substr(brace + 1, kUuidLength);
        if (!IsUuidText(text)) {
            continue;
        }
        CopyType(type, CMTF_GetFormatName());
        for (size_t i = 0; i < text.size(); ++i) {
            id[i] = static_cast<BYTE>(text[i]);
        }
        *idLength = kUuidLength;
        return true;
    }
    return false;
}

DWORD CMTF_AddLabelRecognizers()
{
    HMODULE library = LoadLibraryW(L"NtmsApi.dll");
    if (library == nullptr) {
        return GetLastError();
    }
    auto add =
        reinterpret_cast<PFN_VelmoNtmsAddLabelRecognizer>(GetProcAddress(library, "VelmoNtmsAddLabelRecognizer"));
    if (add == nullptr) {
        return GetLastError();
    }
    add(&CMTF_RecognizeVelmo10Label);
    add(&CMTF_RecognizeMtfLabel);
    return 0;
}
