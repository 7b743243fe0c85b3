#pragma once
#include <mutex>
#include <string>

// The process's log sink: one append-only file, lines written whole.
class iDIAG_LogFile {
public:
    static iDIAG_LogFile& Instance();
    void Write(char category, const std::wstring& sourceFile, int line, const std::wstring& text);

private:
    iDIAG_LogFile();
    std::string Path() const;
    std::mutex m_mutex;
};

// "yyyy-mm-dd hh:mm:ss.mmm" of the local time now.
std::string iDIAG_LocalTimeStamp();
