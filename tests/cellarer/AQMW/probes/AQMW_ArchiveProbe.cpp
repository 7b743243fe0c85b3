// Runs one task as the program does: the catalogue of the registry's
// section "DBIF", the disk and removable medium factories with the tape
// layer installed, the service on its own thread with this probe's mailbox
// as its parent. Arguments: the ticket file (Windows form of a Linux
// path), the task id and the service's name (default "Archive"), whose
// thread the program's dispatch makes; a fourth argument "abort-at-eof"
// has the task aborted, as an operator's quit request does, once the
// probe's standard input ends. Prints one JSON line per message
// the service sends up: {"code", "params", "object"} for task messages,
// {"percent"} for status updates, and {"finished", "success"} at the end.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "AMDM/AMDM_MediumFactoryBase.h"
#include "AQMW/AQMW_ArchiveService.h"
#include "AQMW/AQMW_Messages.h"
#include "AQMW/AQMW_Services.h"
#include "CMTF/CMTF_LabelRecognizers.h"
#include "CMTF/CMTF_TapeFormat.h"
#include "CORB/CORB_Orb.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "EDSK/EDSK_MediumFactory.h"
#include "MSGQ/MSGQ_SendTaskMessage.h"
#include "MSGQ/MSGQ_ServiceFinished.h"
#include "MSGQ/MSGQ_ServiceResourcesAllocated.h"
#include "MSGQ/MSGQ_ServiceStarted.h"
#include "MSGQ/MSGQ_ServiceStatusUpdate.h"
#include "NTMS/NTMS_MediumFactory.h"
#include "SEQM/SEQM_SequentialMediaIO.h"
#include "XTRM/XTRM_JobTicket.h"
#include "win32/Win32CodePage.h"

namespace {

std::string Utf8(const std::wstring& text) { return PlatformWideToUtf8(text); }

void Print(const nlohmann::json& line)
{
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    CORB_Orb::Init(0, nullptr, true, nullptr);
    if (DBIF_DatabaseFactory::Connect(L"AQMW_archive_probe", false) != 0) return 3;
    EDSK_MediumFactory::Register();
    NTMS_MediumFactory::Register();
    SEQM_InstallSequentialMediaIO();
    CMTF_InstallTapeFormat();
    CMTF_AddLabelRecognizers();
    AMDM_MediumFactoryBase::Initialize(true);

    auto* ticket = new XTRM_JobTicket;
    ticket->ReadFromFile(XTRM_JobTicket::kOpenFile, RWWString(PlatformUtf8ToWide(argv[1])));
    MTHR_MessageQueue parent;
    MTHR_MessageQueue poolThread;
    const RWWString name(PlatformUtf8ToWide(argc > 3 ? argv[3] : "Archive"));
    std::unique_ptr<AQMW_ServiceThread> service;
    if (AQMW_ArchiveService::IsServiceName(name)) {
        service = std::make_unique<AQMW_ArchiveService>(parent, poolThread, std::stoi(argv[2]), ticket);
    } else {
        const AQMW_ServiceKind* kind = AQMW_FindServiceKind(name);
        if (kind == nullptr || kind->make == nullptr) return 6;
        service.reset(kind->make(parent, poolThread, std::stoi(argv[2]), ticket));
    }
    if (!service->Start()) return 4;
    std::thread aborter;
    if (argc > 4 && std::strcmp(argv[4], "abort-at-eof") == 0) {
        aborter = std::thread([&service] {
            while (std::getchar() != EOF) {
            }
            XGEN_TaskMessageData reason;
            reason.SetCode(AQMW_MSG_QUIT_NOW_ABORT);
            service->SendAbortRequest(reason);
        });
    }
    for (bool finished = false; !finished;) {
        parent.Wait(INFINITE);
        std::unique_ptr<MTHR_MessageBase> message;
        while (parent.Get(message)) {
            if (auto* task = dynamic_cast<MSGQ_SendTaskMessage*>(message.get())) {
                XGEN_TaskMessageData data = task->GetData();
                nlohmann::json params = nlohmann::json::array();
                for (const RWWString& parameter : data.GetParams())
                    params.push_back(Utf8(parameter.std()));
                Print({{"code", data.GetCode()},
                       {"params", params},
                       {"object", Utf8(task->GetObjectId().ToUuidWString())}});
            } else if (auto* status = dynamic_cast<MSGQ_ServiceStatusUpdate*>(message.get())) {
                Print({{"percent", status->GetPercentComplete()}});
            } else if (auto* done = dynamic_cast<MSGQ_ServiceFinished*>(message.get())) {
                Print({{"finished", true}, {"success", done->IsSuccess()}});
                delete done->GetJobTicket();
                finished = true;
            }
        }
    }
    if (aborter.joinable()) aborter.join();
    service->Stop();
    service.reset();
    return AMDM_MediumFactoryBase::Shutdown() == 0 ? 0 : 5;
}
