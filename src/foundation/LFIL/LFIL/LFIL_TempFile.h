#pragma once
// An output file for raw bytes with a unique name in a folder (the system's
// temporary folder by default), removed when the object goes.
#include <cstdio>

#include "rwtools/RWWString.h"

class LFIL_TempFile {
public:
    explicit LFIL_TempFile(const RWWString& directory = RWWString());
    ~LFIL_TempFile();
    LFIL_TempFile(const LFIL_TempFile&) = delete;
    LFIL_TempFile& operator=(const LFIL_TempFile&) = delete;

    // The file's name, made (and the file created empty) on first use.
    RWWString GetPath();
    FILE* Open();
    size_t Write(const void* data, size_t elementSize, size_t count);
    void Close();

private:
    FILE* m_stream;
    RWWString m_path;
    bool m_open;
    RWWString m_directory;
};
