#include "FLSY/FLSY_BackupVerify.h"

#include <algorithm>

#include "diag/DIAG_Assert.h"
#include "win32/Win32Error.h"

namespace {

const wchar_t kFile[] = L"FLSY_BackupVerify";

}  // namespace

FLSY_BackupVerify::FLSY_BackupVerify() = default;

FLSY_BackupVerify::~FLSY_BackupVerify() { FLSY_BackupVerify::Close(); }

void FLSY_BackupVerify::Open(const LFIL_NameAt& target, DWORD, bool, bool, bool, ARCH_ErrorInjector* injector)
{
    if (!target.IsEmpty()) {
        DIAG_OnPreconditionFailure(L"pFilePathname == 0 || *pFilePathname == 0", nullptr, kFile, __LINE__);
    }
    Close();
    m_opened = true;
    SetErrorInjector(injector);
}

DWORD FLSY_BackupVerify::Write(DWORD count, const BYTE* data)
{
    size_t used = 0;
    while (used < count || m_parser.state == iFLSY_StreamParser::WriteHeader) {
        switch (m_parser.state) {
        case iFLSY_StreamParser::GatherHeader:
        case iFLSY_StreamParser::GatherOffset:
            used += m_parser.Gather(data + used, count - used, *this, true);
            if (m_parser.state == iFLSY_StreamParser::Bad) {
                SetLastError(ERROR_BAD_FORMAT);
            }
            continue;
        case iFLSY_StreamParser::WriteHeader:
            m_parser.state = iFLSY_StreamParser::WriteContent;
            if (m_parser.remaining == 0) {
                m_parser.Consumed(0);
            }
            continue;
        case iFLSY_StreamParser::Bad:
            used = count;
            continue;
        default:
            break;
        }
        size_t piece = static_cast<size_t>(std::min<uint64_t>(m_parser.remaining, count - used));
        if (m_parser.crcThisStream) {
            UpdateCRC(data + used, piece);
        }
        m_parser.Consumed(piece);
        used += piece;
    }
    AddBytesWritten(count);
    return count;
}

void FLSY_BackupVerify::Close()
{
    m_opened = false;
    m_parser.Reset();
    FLSY_BackupWrite::Close();
}
