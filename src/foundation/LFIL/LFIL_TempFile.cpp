/*
 * Provides a temporary file that lives as long as its object: the path is obtained on first need
 * and then kept, and the destructor deletes the file.
 */
#include "LFIL/LFIL_TempFile.h"

#include "LCMN/LCMN_ProcessFunctions.h"
#include "LFIL/LFIL_FileUtils.h"
#include "win32/Win32File.h"

LFIL_TempFile::LFIL_TempFile(const RWWString& directory) : m_stream(nullptr), m_open(false), m_directory(directory) {}

LFIL_TempFile::~LFIL_TempFile()
{
    // Close comes first, since the open stream would keep Windows from deleting the file.
    Close();
    if (!m_path.isNull() && LFIL_IsFile(m_path)) {
        DeleteFileW(m_path);
    }
}

RWWString LFIL_TempFile::GetPath()
{
    if (m_path.isNull()) {
        m_path = LCMN_GetTempFileName(m_directory);
    }
    return m_path;
}

FILE* LFIL_TempFile::Open()
{
    // While open, the same stream is returned; after Close, the same path is reopened and emptied.
    if (!m_open) {
        RWWString path = GetPath();
        m_stream = path.isNull() ? nullptr : _wfopen(path, L"wb");
        m_open = m_stream != nullptr;
    }
    return m_stream;
}

size_t LFIL_TempFile::Write(const void* data, size_t elementSize, size_t count)
{
    return m_open ? std::fwrite(data, elementSize, count, m_stream) : 0;
}

void LFIL_TempFile::Close()
{
    if (m_open) {
        std::fclose(m_stream);
    }
    m_open = false;
    m_stream = nullptr;
}
