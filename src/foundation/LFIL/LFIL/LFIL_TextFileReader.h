#pragma once
// Reads a narrow text file line by line.
#include <cstdio>

#include "rwtools/RWCString.h"
#include "rwtools/RWWString.h"

class LFIL_TextFileReader {
public:
    LFIL_TextFileReader(const wchar_t* path, const wchar_t* mode);
    ~LFIL_TextFileReader();
    LFIL_TextFileReader(const LFIL_TextFileReader&) = delete;
    LFIL_TextFileReader& operator=(const LFIL_TextFileReader&) = delete;

    // 0, or -1 when the file cannot be opened.
    int Open(const wchar_t* path, const wchar_t* mode);
    int Close();
    // 0 for a whole line (without its line feed), 1 at the end of the file
    // (the line holds a last line without line feed), -1 on a read error.
    int ReadLine(RWCString& line);
    RWWString GetErrorText(const RWWString& prefix, int errorNumber) const;
    bool IsEof() const;

private:
    RWWString m_path;
    FILE* m_stream;
    bool m_open;
};
