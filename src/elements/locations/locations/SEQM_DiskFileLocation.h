#pragma once
// One archived item inside a .bkf file of a disk medium (kind 8): the item
// location, ", " and the file's name ("12, 0, 80, 1024, J_x.bkf"). The name
// is everything after the four numbers and their ", ", so that a name may
// hold ", " too; a text without four numbers there is read with the name
// after its last ", ".
#include <string>
#include <string_view>

#include "locations/SEQM_TapeLocationWithSize.h"

class SEQM_DiskFileLocation : public SEQM_TapeLocationWithSize {
public:
    explicit SEQM_DiskFileLocation(uint32_t blockSize = 1024) : SEQM_TapeLocationWithSize(blockSize, ARCH_DiskFileItem)
    {
    }

    // Items in different files have no order.
    bool isBefore(const AMDM_MediumLocation&) const override { return false; }
    int fromString(size_t length, const wchar_t* text) override
    {
        const std::wstring_view all(text, length);
        size_t delimiter = NameDelimiter(all);
        if (delimiter == std::wstring_view::npos) {
            DIAG_OnAssertFailure(L"nDelimiter != wstring::npos", nullptr, L"SEQM_DiskFileLocation", __LINE__);
            return kInvalidLocation;
        }
        int status = SEQM_TapeLocationWithSize::fromString(delimiter, text);
        m_fileName.assign(all.substr(delimiter + 2));
        iSEQM_LocationDebug([&] { return L"fileName: " + m_fileName; }, __LINE__);
        return status;
    }
    bool isCompatibleLocation(ARCH_MediumKind kind) const override
    {
        return kind == ARCH_DiskFileItem || kind == ARCH_TapeBlock;
    }
    std::wstring toString() const override { return SEQM_TapeLocationWithSize::toString() + L", " + m_fileName; }
    bool hasOwnKind() const override { return type() == ARCH_DiskFileItem; }

    const std::wstring& GetFileName() const { return m_fileName; }
    void SetFileName(const std::wstring& name) { m_fileName = name; }

private:
    // The ", " before the name: the fourth one when only digits, commas and
    // blanks come before it, else the last one.
    static size_t NameDelimiter(std::wstring_view all)
    {
        size_t at = std::wstring_view::npos;
        for (int separator = 0; separator < 4; ++separator) {
            at = all.find(L", ", at == std::wstring_view::npos ? 0 : at + 2);
            if (at == std::wstring_view::npos) {
                return all.rfind(L", ");
            }
        }
        const bool numbers = all.find_first_not_of(L"0123456789, ") >= at;
        return numbers ? at : all.rfind(L", ");
    }

    std::wstring m_fileName;
};
