#pragma once
// Base of every exception the system throws: a message code, a developer
// text, the raising source file and line, and text parameters.
#include <cstdint>
#include <ostream>
#include <vector>

#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class COMN_Exception {
public:
    static constexpr size_t kTextSize = 512;

    COMN_Exception(int32_t code, const wchar_t* text, const wchar_t* sourceFile, int32_t line);
    COMN_Exception(int32_t code, const std::vector<RWWString>& params, const wchar_t* text,
                   const wchar_t* sourceFile, int32_t line);
    COMN_Exception(const COMN_Exception& other);
    COMN_Exception& operator=(const COMN_Exception& other);
    virtual ~COMN_Exception();

    virtual const wchar_t* GetText() const;
    virtual void PrintW(std::wostream& out) const;
    virtual void Print(std::ostream& out) const;

    // Copies at most 511 characters; null empties the text.
    void SetText(const wchar_t* text);
    void SetParam(size_t index, const RWWString& value);
    void SetParam(size_t index, const RWCString& value);
    void SetParam(size_t index, const char* value);
    size_t ParamCount() const { return m_params.size(); }
    RWWString GetParam(size_t index) const;
    std::vector<RWWString> GetParams() const { return m_params; }
    RWWString LocalizedMessage() const;

    int32_t GetCode() const { return m_code; }
    const wchar_t* GetSourceFile() const { return m_sourceFile; }
    int32_t GetLine() const { return m_line; }

protected:
    // The text buffer, for the subclasses that fill it on first use.
    wchar_t* TextBuffer() const { return m_text; }

private:
    int32_t m_code;
    mutable wchar_t m_text[kTextSize];
    const wchar_t* m_sourceFile;
    int32_t m_line;
    std::vector<RWWString> m_params;
};
