#pragma once
// Translators between the path syntax of a location kind and the
// standardized form (a Windows path with '\' separators and the Macintosh
// file service's private-use characters). One translator serves every kind
// with its separator and escape on one side (NT or Macintosh); translators
// are shared and live as long as the process.
#include <cstddef>
#include <string>

#include "rwtools/RWWString.h"

// Paths in locations hold at most this many UTF-16 units.
constexpr size_t iPFIL_kMaxPathUnits = 260;

// The length of a text in UTF-16 units.
size_t iPFIL_Utf16Length(const std::wstring& text);

class iPFIL_LocationTranslator {
public:
    // Server kinds (sides).
    static constexpr int kMacintoshSide = 0;
    static constexpr int kNTSide = 1;

    iPFIL_LocationTranslator(wchar_t separator, const wchar_t* escape);
    virtual ~iPFIL_LocationTranslator();
    iPFIL_LocationTranslator(const iPFIL_LocationTranslator&) = delete;
    iPFIL_LocationTranslator& operator=(const iPFIL_LocationTranslator&) = delete;

    // A path of the kind to the standardized form; false when it has none.
    virtual bool ToStandardized(const RWWString& in, RWWString& out, int kind) const = 0;
    // A standardized path to the kind's form; false when the result would
    // be longer than iPFIL_kMaxPathUnits.
    virtual bool FromStandardized(const RWWString& in, RWWString& out, int kind) const = 0;
    virtual int GetServerKind() const = 0;

    wchar_t GetSeparator() const { return m_fileSeparator; }
    // The text standing for a separator character inside a name ("" none).
    const wchar_t* GetSeparatorEscape() const { return m_fileSeparatorEsc; }

protected:
    const wchar_t m_fileSeparator;
    const wchar_t* const m_fileSeparatorEsc;
};

class iPFIL_NTLocationTranslator final : public iPFIL_LocationTranslator {
public:
    using iPFIL_LocationTranslator::iPFIL_LocationTranslator;
    bool ToStandardized(const RWWString& in, RWWString& out, int kind) const override;
    bool FromStandardized(const RWWString& in, RWWString& out, int kind) const override;
    int GetServerKind() const override { return kNTSide; }
};

class iPFIL_MacLocationTranslator final : public iPFIL_LocationTranslator {
public:
    using iPFIL_LocationTranslator::iPFIL_LocationTranslator;
    bool ToStandardized(const RWWString& in, RWWString& out, int kind) const override;
    bool FromStandardized(const RWWString& in, RWWString& out, int kind) const override;
    int GetServerKind() const override { return kMacintoshSide; }
};

// The side of a location kind, or -1 for a kind above 5.
int iPFIL_SideOfKind(int kind);
// The translator of a location kind; null for a kind above 5.
const iPFIL_LocationTranslator* iPFIL_GetLocationTranslator(int kind);

// Rewrites the separators of a path: an input escape becomes the input
// separator character, an input separator the output separator, and an
// output separator character the output escape (when there is one). Equal
// separators copy the path. False, with out unchanged, when the result
// would be longer than maxUnits UTF-16 units.
bool iPFIL_TranslatePathSeparators(const RWWString& in, wchar_t inSeparator, const wchar_t* inEscape, RWWString& out,
                                   size_t maxUnits, wchar_t outSeparator, const wchar_t* outEscape);
