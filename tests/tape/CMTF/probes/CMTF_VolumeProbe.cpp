// Prepares volume and folder blocks with the settings its registry store
// holds when it starts (the edition decides whether virtual servers are
// mapped), one step per argument, fields separated by "|":
//   volb|DEVICE   FillFromVolume: "RESULT FLAGS" (file-system flags, hex)
//   dirb|PATH     PrepareFromDisk: "RESULT ATTRIBUTES" (Win32, hex)
// A COMN_Exception prints "exception CODE".
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "COMN/COMN_Exception.h"
#include "../../../support/testsupport/ProbeSteps.h"
#include "CMTF/CMTF_FileBlocks.h"
#include "FLSY/FLSY_BackupWrite.h"
#include "FLSY/FLSY_BkReadSFM.h"
#include "win32/Win32CodePage.h"

namespace {

std::string Answer(unsigned long result, unsigned long value)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%lu %lx", result, value);
    return text;
}

std::string Step(const std::vector<std::string>& f)
{
    if (f.size() != 2) {
        return "bad step";
    }
    const std::wstring path = PlatformUtf8ToWide(f[1]);
    if (f[0] == "volb") {
        CMTF_VolbBlock volume(1024, path, path.rfind(L"\\\\", 0) == 0);
        const DWORD result = volume.FillFromVolume();
        return Answer(result, volume.GetFileSystemFlags());
    }
    if (f[0] == "dirb") {
        CMTF_DirbBlock folder(1024, L"a", path, false, nullptr);
        folder.UseReader(std::make_unique<FLSY_BkReadSFM>());
        int levels = 0;
        const ARCH_ErrorCode result = folder.PrepareFromDisk(levels);
        return Answer(result.GetCode(), folder.GetWin32Attributes());
    }
    return "unknown step";
}

}  // namespace

int main(int argc, char** argv)
{
    return testsupport::RunProbeSteps(argc, argv, Step);
}
