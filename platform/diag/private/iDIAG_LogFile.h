#pragma once
#include <atomic>
#include <mutex>
#include <string>

// The process's log sink: one append-only file, lines written whole.
class iDIAG_LogFile {
public:
    static iDIAG_LogFile& Instance();
    void Write(char category, const std::wstring& sourceFile, int line, const std::wstring& text);
    void SetStandardErrorEcho(bool on) { m_echo = on; }

private:
    iDIAG_LogFile();
    std::string Path() const;
    std::mutex m_mutex;
    std::atomic<bool> m_echo{true};
};

// "yyyy-mm-dd hh:mm:ss.mmm" of the local time now.
std::string iDIAG_LocalTimeStamp();
// The plain category (i, W, E) of the catalogue's severity categories 88, 89 and 90.
char iDIAG_PlainCategory(char category);
