#pragma once
// The writer that writes nothing: it follows the stream as the other
// writers do and computes its CRC (data and resource fork always count,
// whatever the calculate-CRC flag), so that a medium read back can be
// compared with the CRC recorded when the file was archived. It has no
// target: Open takes no target (a null or empty path).
#include "FLSY/FLSY_BackupWrite.h"
#include "private/iFLSY_StreamParser.h"

class FLSY_BackupVerify : public FLSY_BackupWrite {
public:
    FLSY_BackupVerify();
    ~FLSY_BackupVerify() override;

    bool IsOpen() const override { return m_opened; }
    using FLSY_BackupWrite::Open;
    void Open(const LFIL_NameAt& target, DWORD attributes, bool includeSecurity, bool calculateCRC, bool isFile,
              ARCH_ErrorInjector* injector) override;
    DWORD Write(DWORD count, const BYTE* data) override;
    void Finish() override {}
    void Close() override;

private:
    iFLSY_StreamParser m_parser;
    bool m_opened = false;
};
