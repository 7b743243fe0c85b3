// Runs one task as the program does: the catalogue of the registry's
// section "DBIF", the disk and removable medium factories with the tape
// layer installed, the service on its own thread with this probe's mailbox
// as its parent. Arguments: the ticket file (Windows form of a Linux
// path), the task id and the service's name (default "Archive"), whose
// thread the program's dispatch makes; a fourth argument "abort-at-eof"
// has the task aborted, as an operator's quit request does, once the
// probe's standard input ends. Prints one JSON line per message
// the service sends up: {"code", "params", "object"} for task messages,
// {"percent"} for status updates, and {"finished", "success", "claims"} at
// the end (claims: the catalogue transactions the task began).
//
// Disk space for a copy task: AQMW_PROBE_FREE_SPACE scripts the answers to
// the service's free-space questions, one per question, separated by commas
// and the last repeated: a number of free bytes, "real" (the file system's
// figure) or "fail" (the question fails). Once the service has said that it
// waits for disk space, every answer is real: the operator made room.
// AQMW_PROBE_SPACE_TIMER_MS is the period at which a waiting copy looks again.
//
// AQMW_PROBE_KILL_AT_RAW_COPY=N ends the probe with SIGKILL as the Nth copy
// of a raw archive's file begins: a process killed in the middle of a write.
//
// AQMW_PROBE_CHANGE_AT_RAW_COPY=SIZE:FOLDER changes the first byte of every
// file of SIZE bytes below the (Linux) folder as each copy of a raw
// archive's file begins: a copy's workspace file that changes between its
// retrieve and its archive, every time it is retrieved.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "AMDM/AMDM_MediumFactoryBase.h"
#include "AQMW/AQMW_ArchiveService.h"
#include "AQMW/AQMW_CopyService.h"
#include "AQMW/AQMW_Messages.h"
#include "AQMW/AQMW_Services.h"
#include "CMTF/CMTF_InstallMediaAndFormats.h"
#include "CORB/CORB_Orb.h"
#include "DBIF/DBIF_DBConnection.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "EDSK/EDSK_RawDiskIO.h"
#include "MSGQ/MSGQ_SendTaskMessage.h"
#include "MSGQ/MSGQ_ServiceFinished.h"
#include "MSGQ/MSGQ_ServiceResourcesAllocated.h"
#include "MSGQ/MSGQ_ServiceStarted.h"
#include "MSGQ/MSGQ_ServiceStatusUpdate.h"
#include "XTRM/XTRM_JobTicket.h"
#include "win32/Win32CodePage.h"
#include "win32/Win32Volume.h"

namespace {

std::string Utf8(const std::wstring& text) { return PlatformWideToUtf8(text); }

void Print(const nlohmann::json& line)
{
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
}

// The scripted answers of AQMW_PROBE_FREE_SPACE.
class FreeSpaceScript {
public:
    explicit FreeSpaceScript(const char* text)
    {
        std::stringstream list(text);
        for (std::string answer; std::getline(list, answer, ',');)
            m_answers.push_back(answer);
    }
    DWORD Answer(ULONGLONG& freeToCaller)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_answers.empty() || m_roomMade) return ERROR_SUCCESS;
        const std::string answer = m_answers[std::min(m_next++, m_answers.size() - 1)];
        if (answer == "fail") return ERROR_NOT_READY;
        if (answer != "real") freeToCaller = std::stoull(answer);
        return ERROR_SUCCESS;
    }
    void MakeRoom()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_roomMade = true;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_answers;
    size_t m_next = 0;
    bool m_roomMade = false;
};

// The catalogue connections the task claimed: one per transaction begun.
std::atomic<int> g_claims{0};

void CountClaim() { ++g_claims; }

// Changes the first byte of each file of the size below the folder.
void ChangeFilesOfSize(const std::string& folder, uintmax_t size)
{
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        if (error || !entry->is_regular_file(error) || entry->file_size(error) != size) continue;
        std::FILE* file = std::fopen(entry->path().c_str(), "r+b");
        if (file == nullptr) continue;
        const int first = std::fgetc(file);
        std::fseek(file, 0, SEEK_SET);
        std::fputc(first ^ 0x20, file);
        std::fclose(file);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    CORB_Orb::Init(0, nullptr, true, nullptr);
    if (DBIF_DatabaseFactory::Connect(L"AQMW_archive_probe", false) != 0) return 3;
    CMTF_InstallMediaAndFormats();
    AMDM_MediumFactoryBase::Initialize(true);

    auto* ticket = new XTRM_JobTicket;
    ticket->ReadFromFile(XTRM_JobTicket::kOpenFile, RWWString(PlatformUtf8ToWide(argv[1])));
    MTHR_MessageQueue parent;
    MTHR_MessageQueue poolThread;
    const RWWString name(PlatformUtf8ToWide(argc > 3 ? argv[3] : "Archive"));
    std::unique_ptr<AQMW_ServiceThread> service;
    const char* freeSpace = std::getenv("AQMW_PROBE_FREE_SPACE");
    FreeSpaceScript script(freeSpace != nullptr ? freeSpace : "");
    PlatformSetFreeSpaceHook([&script](const std::wstring&, ULONGLONG& freeToCaller) { return script.Answer(freeToCaller); });
    const char* timer = std::getenv("AQMW_PROBE_SPACE_TIMER_MS");
    if (AQMW_ArchiveService::IsServiceName(name)) {
        service = std::make_unique<AQMW_ArchiveService>(parent, poolThread, std::stoi(argv[2]), ticket);
    } else if (timer != nullptr && name.std() == L"MediumLogicalCopy") {
        service = std::make_unique<AQMW_CopyService>(parent, poolThread, std::stoi(argv[2]), ticket,
                                                     static_cast<uint32_t>(std::stoul(timer)));
    } else {
        const AQMW_ServiceKind* kind = AQMW_FindServiceKind(name);
        if (kind == nullptr || kind->make == nullptr) return 6;
        service.reset(kind->make(parent, poolThread, std::stoi(argv[2]), ticket));
    }
    if (const char* killAt = std::getenv("AQMW_PROBE_KILL_AT_RAW_COPY")) {
        EDSK_RawDiskIO::SetInjectorSetup(
            [at = std::stoi(killAt), copies = std::make_shared<std::atomic<int>>(0)](ARCH_ErrorInjector&) {
                if (++*copies == at) ::kill(::getpid(), SIGKILL);
            });
    }
    if (const char* change = std::getenv("AQMW_PROBE_CHANGE_AT_RAW_COPY")) {
        const std::string text = change;
        const size_t colon = text.find(':');
        EDSK_RawDiskIO::SetInjectorSetup(
            [size = std::stoull(text.substr(0, colon)), folder = text.substr(colon + 1)](ARCH_ErrorInjector&) {
                ChangeFilesOfSize(folder, size);
            });
    }
    DBIF_DBConnection::SetClaimHook(CountClaim);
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
                if (data.GetCode() == AQMW_MSG_COPY_WAITING_FOR_SPACE) script.MakeRoom();
                nlohmann::json params = nlohmann::json::array();
                for (const RWWString& parameter : data.GetParams())
                    params.push_back(Utf8(parameter.std()));
                Print({{"code", data.GetCode()},
                       {"params", params},
                       {"object", Utf8(task->GetObjectId().ToUuidWString())}});
            } else if (auto* status = dynamic_cast<MSGQ_ServiceStatusUpdate*>(message.get())) {
                Print({{"percent", status->GetPercentComplete()}});
            } else if (auto* done = dynamic_cast<MSGQ_ServiceFinished*>(message.get())) {
                Print({{"finished", true}, {"success", done->IsSuccess()}, {"claims", g_claims.load()}});
                delete done->GetJobTicket();
                finished = true;
            }
        }
    }
    if (aborter.joinable()) aborter.join();
    service->Stop();
    service.reset();
    PlatformSetFreeSpaceHook(nullptr);
    return AMDM_MediumFactoryBase::Shutdown() == 0 ? 0 : 5;
}
