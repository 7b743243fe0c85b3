#pragma once
// Where one archived item lies on a medium: a path on a disk medium, a
// block on a tape, an item on a tape or inside a .bkf file. The catalogue
// keeps a location as its stored form, the kind in three digits and a
// blank, then the location's own text ("001 job\3\a.pdf", "003 1234");
// Create rebuilds the object of the right class from it.
//
// The location classes live in the elements layer (the library
// "locations"), although each keeps the name of the module it serves: the
// archive elements hold, compare and rebuild locations, so they must not
// need the media or tape libraries (docs/design.md, "Medium locations and archive elements").
// Create knows every kind.
#include <algorithm>
#include <cwchar>
#include <string>

#include "ARCH/ARCH_MediumKind.h"
#include "ARCH/ARCH_Messages.h"
#include "COMN/COMN_NumberText.h"
#include "COMN/COMN_ReferenceCountPointer.h"
#include "DBAR/DBAR_ArchiveFile.h"
#include "diag/DIAG_Assert.h"

class AMDM_MediumLocation {
public:
    typedef COMN_ReferenceCountPointer<AMDM_MediumLocation> Ptr;

    explicit AMDM_MediumLocation(ARCH_MediumKind kind) : m_kind(kind) {}
    virtual ~AMDM_MediumLocation() = default;

    // Whether this location is read before the other on the medium.
    virtual bool isBefore(const AMDM_MediumLocation& other) const = 0;
    // Sets the location from its own text (the stored form without the
    // kind) of length wide characters, which need not end in a NUL; 0, or
    // 1054013 for a text that names no location of the class.
    virtual int fromString(size_t length, const wchar_t* text) = 0;
    // Whether a stored location of the kind may be loaded into this object.
    virtual bool isCompatibleLocation(ARCH_MediumKind kind) const { return kind == m_kind; }
    // The location's own text, without the kind.
    virtual std::wstring toString() const = 0;

    ARCH_MediumKind type() const { return m_kind; }

    // The kind in three digits and a blank, then toString.
    std::wstring ToStoredForm() const
    {
        std::wstring stored;
        COMN_AppendDecimal(stored, static_cast<int64_t>(m_kind), 3);
        stored.push_back(L' ');
        return stored += toString();
    }

    // Rebuilds this location from a stored form of length characters: 0, or
    // 1054013 after a report when the text is too short or too long or
    // holds a kind this class cannot load.
    int FromStoredForm(size_t length, const wchar_t* data)
    {
        if (!Require(length <= DBAR_MAX_LOCATION_WCHARS, L"length <= DBAR_MAX_LOCATION_WCHARS", __LINE__) ||
            !Require(length > DBAR_LOCATION_TYPE_WCHARS, L"length > DBAR_LOCATION_TYPE_WCHARS", __LINE__) ||
            !Require(data != nullptr, L"data != 0", __LINE__)) {
            return kInvalidLocation;
        }
        const auto kind = static_cast<ARCH_MediumKind>(parseType(length, data));
        if (!isCompatibleLocation(kind)) {
            DIAG_OnAssertFailure(L"isCompatibleLocation(static_cast<ARCH_MediumKind>(parseType(length, data)))",
                                 nullptr, kFile, __LINE__);
            return kInvalidLocation;
        }
        return fromStringOfKind(kind, length - DBAR_LOCATION_TYPE_WCHARS, data + DBAR_LOCATION_TYPE_WCHARS);
    }

    // The kind of a stored form: its first four characters at most read as
    // a decimal number (leading blanks and a sign, then digits); 0 without
    // digits.
    static int parseType(size_t length, const wchar_t* data)
    {
        if (data == nullptr) {
            return 0;
        }
        return static_cast<int>(COMN_ReadDecimal(data, std::min<size_t>(length, DBAR_LOCATION_TYPE_WCHARS)));
    }

    // The location a stored form names, or an empty pointer (logged) when
    // the kind is unknown or the text is no location of its kind.
    static Ptr Create(const std::wstring& stored);

    static constexpr int kInvalidLocation = ARCH_MSG_INVALID_LOCATION_RECORD;

protected:
    // Loads the text of a stored location of a compatible kind; a class
    // that loads other kinds reads their texts here.
    virtual int fromStringOfKind(ARCH_MediumKind, size_t length, const wchar_t* text)
    {
        return fromString(length, text);
    }

private:
    static constexpr const wchar_t* kFile = L"AMDM_MediumLocation";

    static bool Require(bool holds, const wchar_t* expression, int line)
    {
        if (!holds) {
            DIAG_OnPreconditionFailure(expression, nullptr, kFile, line);
        }
        return holds;
    }

    ARCH_MediumKind m_kind;
};
