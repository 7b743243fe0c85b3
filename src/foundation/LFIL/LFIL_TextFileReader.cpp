/*
 * Reads a text file line by line through a C stream that the object owns and closes. The path is
 * kept after opening, so that GetErrorText can name the file even when the open failed.
 */
#include "LFIL/LFIL_TextFileReader.h"

#include <cstring>
#include <string>

#include "win32/Win32CodePage.h"
#include "win32/Win32File.h"

LFIL_TextFileReader::LFIL_TextFileReader(const wchar_t* path, const wchar_t* mode) : m_stream(nullptr), m_open(false)
{
    Open(path, mode);
}

LFIL_TextFileReader::~LFIL_TextFileReader() { Close(); }

int LFIL_TextFileReader::Open(const wchar_t* path, const wchar_t* mode)
{
    Close();
    m_path = path != nullptr ? path : L"";
    m_stream = _wfopen(m_path, mode);
    m_open = m_stream != nullptr;
    return m_open ? 0 : -1;
}

int LFIL_TextFileReader::Close()
{
    if (!m_open) {
        return 0;
    }
    int result = std::fclose(m_stream);
    if (result == 0) {
        m_open = false;
        m_stream = nullptr;
    }
    return result;
}

int LFIL_TextFileReader::ReadLine(RWCString& line)
{
    line = RWCString();
    if (!m_open) {
        return -1;
    }
    std::string text;
    // fgets takes at most 254 characters at a time, so a line of 300 is gathered from two pieces.
    char piece[255];
    while (std::fgets(piece, sizeof(piece), m_stream) != nullptr) {
        size_t length = std::strlen(piece);
        if (length > 0 && piece[length - 1] == '\n') {
            text.append(piece, length - 1);
            line = RWCString(text.c_str(), text.size());
            return 0;
        }
        text.append(piece, length);
    }
    line = RWCString(text.c_str(), text.size());
    // At the end of the file line still holds any unterminated text: "a\nb" gives 0 with a, then 1
    // with b. A read error gives -1.
    return std::feof(m_stream) ? 1 : -1;
}

RWWString LFIL_TextFileReader::GetErrorText(const RWWString& prefix, int errorNumber) const
{
    std::wstring text = prefix.std() + L" " + m_path.std();
    const char* reason = std::strerror(errorNumber);
    if (reason != nullptr && *reason != '\0') {
        text += L": " + PlatformUtf8ToWide(reason);
    }
    return text;
}

// The end shows only after a read has run into it, not once the last newline is consumed.
bool LFIL_TextFileReader::IsEof() const { return m_open && std::feof(m_stream) != 0; }
