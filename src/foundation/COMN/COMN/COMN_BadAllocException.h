#pragma once
#include <cstdint>
#include <new>

// Thrown by the tracked allocation when memory runs out.
class COMN_BadAllocException : public std::bad_alloc {
public:
    COMN_BadAllocException(uint32_t size, const char* sourceFile, int32_t line);
    // A copy answers "bad allocation" from what(), as the copied base is made anew.
    COMN_BadAllocException(const COMN_BadAllocException& other);

    const char* what() const noexcept override;
    uint32_t GetSize() const { return m_size; }
    const char* GetSourceFile() const { return m_sourceFile; }
    int32_t GetLine() const { return m_line; }

private:
    const char* m_what;
    uint32_t m_size;
    const char* m_sourceFile;
    int32_t m_line;
};
