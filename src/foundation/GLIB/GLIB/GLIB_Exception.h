#pragma once
// The common library's exception: a code, a developer message, the raising
// source file and line, and text parameters, all standard strings. Its
// localized text comes from GLIB_FormatMessageText.
#include <cstdint>
#include <list>
#include <ostream>
#include <string>
#include <vector>

class GLIB_Exception {
public:
    GLIB_Exception();
    // The source-file name is a narrow C string (null counts as empty).
    GLIB_Exception(int32_t code, const std::string& message, const char* sourceFile, int32_t line);
    GLIB_Exception(int32_t code, const std::wstring& message, const char* sourceFile, int32_t line);
    GLIB_Exception(int32_t code, const std::vector<std::string>& parameters, const std::string& message,
                   const char* sourceFile, int32_t line);
    GLIB_Exception(int32_t code, const std::list<std::string>& parameters, const std::string& message,
                   const char* sourceFile, int32_t line);
    GLIB_Exception(int32_t code, const std::vector<std::wstring>& parameters, const std::string& message,
                   const char* sourceFile, int32_t line);
    GLIB_Exception(int32_t code, const std::list<std::wstring>& parameters, const std::string& message,
                   const char* sourceFile, int32_t line);
    GLIB_Exception(int32_t code, const std::vector<std::string>& parameters, const std::wstring& message,
                   const char* sourceFile, int32_t line);
    GLIB_Exception(int32_t code, const std::list<std::string>& parameters, const std::wstring& message,
                   const char* sourceFile, int32_t line);
    GLIB_Exception(int32_t code, const std::vector<std::wstring>& parameters, const std::wstring& message,
                   const char* sourceFile, int32_t line);
    GLIB_Exception(int32_t code, const std::list<std::wstring>& parameters, const std::wstring& message,
                   const char* sourceFile, int32_t line);
    GLIB_Exception(const GLIB_Exception& other) = default;
    GLIB_Exception& operator=(const GLIB_Exception& other) = default;
    virtual ~GLIB_Exception();

    // The message's characters (empty when there is no message).
    virtual const wchar_t* GetMessage() const;
    virtual std::string GetMessageNarrow() const;
    virtual std::wstring GetMessageWide() const;
    // One line each: "code = ...; developer-speak message = '...'; source
    // file = ...; line number = ...; localized Message = '...'", items
    // without a value left out.
    virtual void PrintW(std::wostream& out) const;
    virtual void Print(std::ostream& out) const;

    int32_t GetCode() const { return m_code; }
    int32_t GetLine() const { return m_line; }
    std::wstring GetSourceFile() const { return m_sourceFile; }

    // A different code empties the message and the parameters.
    void SetCode(int32_t code);
    // A different code also changes the code and empties the parameters.
    void SetMessage(int32_t code, const std::string& message);
    void SetMessage(int32_t code, const std::wstring& message);
    void SetMessage(const std::string& message);
    void SetMessage(const std::wstring& message);
    // Grows the parameters with empty strings up to index n when needed.
    void SetParameter(size_t n, const char* value);
    void SetParameter(size_t n, const wchar_t* value);
    void SetParameter(size_t n, const std::string& value);
    void SetParameter(size_t n, const std::wstring& value);

    size_t GetParameterCount() const { return m_parameters.size(); }
    // Empty when n is out of range.
    std::wstring GetParameter(size_t n) const;
    std::vector<std::wstring> GetParameters() const { return m_parameters; }
    std::list<std::wstring> GetParameterList() const;
    std::wstring GetLocalizedMessage() const;

private:
    int32_t m_code;
    std::wstring m_message;
    std::wstring m_sourceFile;
    int32_t m_line;
    std::vector<std::wstring> m_parameters;
};
