#pragma once
// Thrown by the common library's allocation when memory runs out.
#include <cstddef>
#include <new>
#include <ostream>

class GLIB_BadAllocException : public std::bad_alloc {
public:
    // The source-file name is kept as given, not copied.
    GLIB_BadAllocException(size_t size, const char* sourceFile, int line);
    GLIB_BadAllocException(const GLIB_BadAllocException& other) = default;

    const char* what() const noexcept override { return "bad allocation"; }
    size_t GetSize() const { return m_size; }
    const char* GetSourceFile() const { return m_sourceFile; }
    int GetLine() const { return m_line; }

    // "size : <size> file : <file> line : <line> " and a line end.
    void Print(std::ostream& out) const;
    void PrintW(std::wostream& out) const;

private:
    size_t m_size;
    const char* m_sourceFile;
    int m_line;
};
