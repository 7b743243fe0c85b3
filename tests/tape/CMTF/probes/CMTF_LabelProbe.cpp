// Labels .bkf media as a program of the installation does, one step per
// argument, fields separated by "|":
//   label|PATH    a new medium at PATH: "RESULT FAMILYID" (status code,
//                 the label's media family id in decimal)
// A COMN_Exception prints "exception CODE".
#include <cstdio>
#include <string>
#include <vector>

#include "../../../support/testsupport/ProbeSteps.h"
#include "CMTF/CMTF_TapeFormat.h"
#include "COMN/COMN_Guid.h"
#include "SEQM/SEQM_StreamBuffer.h"
#include "win32/Win32CodePage.h"

namespace {

std::string Label(const std::wstring& path)
{
    SEQM_StreamBuffer stream(SEQM_DeviceKindDisk);
    DWORD blockSize = 0;
    DWORD result = stream.Open(path.c_str(), &blockSize, 2);
    if (result == 0) {
        result = stream.SetPosition(SEQM_StreamBuffer::kMethodWithinItem, 0, 0, true);
    }
    CMTF_TapeFormat format(SEQM_DeviceKindDisk, blockSize, &stream);
    if (result == 0) {
        ARCH_ErrorCode status;
        format.writeTapeHeader(status, COMN_Guid(COMN_Guid::kCreate), L"Probe", nullptr);
        result = status.GetCode();
    }
    const DWORD closed = stream.Close();
    if (result == 0) {
        result = closed;
    }
    return std::to_string(result) + " " + std::to_string(format.GetFamilyId());
}

std::string Step(const std::vector<std::string>& f)
{
    if (f.size() != 2 || f[0] != "label") {
        return "bad step";
    }
    return Label(PlatformUtf8ToWide(f[1]));
}

}  // namespace

int main(int argc, char** argv) { return testsupport::RunProbeSteps(argc, argv, Step); }
