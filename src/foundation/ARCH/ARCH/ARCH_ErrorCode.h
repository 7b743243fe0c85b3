#pragma once
// The archive status: a code and the layer (kind) that produced it. Codes
// below 0x10000 are Win32 errors; the archive codes with their fixed texts
// are the rows of ARCH/ARCH_Messages.def.
#include <cstdint>
#include <string>

enum ARCH_ErrorKind {
    ARCH_KindNone = 0,
    ARCH_KindDisk = 1,
    ARCH_KindTape = 2,
    ARCH_KindRsm = 3,
    ARCH_KindConfig = 4,
    ARCH_KindLogic = 5
};

class [[nodiscard]] ARCH_ErrorCode {
public:
    ARCH_ErrorCode(uint32_t code = 0, int32_t kind = ARCH_KindNone) { Set(code, kind); }

    void Set(uint32_t code, int32_t kind)
    {
        m_code = code;
        m_kind = code == 0 ? ARCH_KindNone : kind;
    }
    void Clear() { m_code = 0, m_kind = ARCH_KindNone; }

    uint32_t GetCode() const { return m_code; }
    int32_t GetKind() const { return m_kind; }
    bool IsError() const { return m_code != 0; }
    bool IsDiskError() const { return IsError() && m_kind == ARCH_KindDisk; }
    bool IsTapeError() const { return IsError() && m_kind == ARCH_KindTape; }
    bool IsRsmError() const { return IsError() && m_kind == ARCH_KindRsm; }
    bool IsConfigError() const { return IsError() && m_kind == ARCH_KindConfig; }
    bool IsLogicError() const { return IsError() && m_kind == ARCH_KindLogic; }
    bool IsWin32Error() const { return IsError() && m_code < 0x10000; }

    // " No errors (0)" or " Error <code> - <text> (<kind>)".
    std::string ToString() const;
    // " <code>", and " - <system text>" for a Win32 code.
    std::wstring ToWString() const;

    // The text of an archive code (ARCH_Messages()), or null when it has none.
    static const char* ArchiveCodeText(uint32_t code);

private:
    uint32_t m_code;
    int32_t m_kind;
};
