// The archive program: archives, retrieves, verifies and copies media for
// the coordinator's tasks.
#include "AQMW/AQMW_ArchiveQMW.h"
#include "CMTF/CMTF_InstallMediaAndFormats.h"
#include "PFIL/PFIL_ShareFunctions.h"
#include "diag/DIAG_LogMessage.h"

namespace {

// The media classes, the media I/O and the tape formats this program
// works with, before anything asks for them.
void InstallMediaAndFormats()
{
    if (DWORD status = CMTF_InstallMediaAndFormats(); status != 0) {
        DIAG_LogMessage entry('E', nullptr, L"Cellarer", __LINE__);
        entry.stream() << L"Unable to add the tape label recognizers. Status = " << status
                       << L". Continuing execution.";
        entry.log();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Ticket paths on Macintosh volumes and this computer's shares read
    // as the UNC paths they stand for.
    PFIL_InstallTicketPathResolver();
    int32_t result = 0;
    {
        AQMW_ArchiveQMW application(argc, argv);
        if (const int status = application.CheckCommandLine(); status != XQMW_Application::kRunTasks) {
            return status;
        }
        // After the command line: a usage answer loads no tape library.
        InstallMediaAndFormats();
        application.SetPriorityAndPrivileges();
        result = application.Run();
    }
    return APPL_Application::ExitStatus(result);
}
