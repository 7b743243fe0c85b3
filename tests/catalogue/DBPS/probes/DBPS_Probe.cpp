// The child process of the registered-file tests, on the test's registry
// (catalogue, edition, virtual servers, naming service):
//   DBPS_probe register FILE COUNT [FIFO]
//                                    registers \\FILER\Jobs\many\<i>.pdf for i < COUNT, each in a
//                                    transaction of its own, writing "<i> <id> new|existing" lines to FILE;
//                                    with FIFO it starts once it has read one byte from it; "reverse"
//                                    takes the locations from the last down
//   DBPS_probe vsrv SERVER SHARE     registers SERVER\SHARE\a.pdf, then again with a failing procedure;
//                                     prints the record's names after each
//   DBPS_probe jacket ID             prints the jacket's location lists, one location a line
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "COMN/COMN_Exception.h"
#include "CORB/CORB_Orb.h"
#include "DBIF/DBIF_BaseTransactionalOperation.h"
#include "DBIF/DBIF_DatabaseFactory.h"
#include "DBIF/DBIF_StoredProc.h"
#include "DBIF/DBIF_StoredProcFactory.h"
#include "DBPS/DBPS_JacketInfo.h"
#include "DBPS/DBPS_RegisteredFile.h"
#include "PFIL/PFIL_FileInfo.h"
#include "PFIL/PFIL_FileLocation.h"
#include "RegisteredFileRecord.h"
#include "win32/Win32CodePage.h"

namespace {

using dbpstest::File;
using dbpstest::Names;

std::string Narrow(const RWWString& text) { return PlatformWideToUtf8(text.std()); }

class Registration : public DBIF_BaseTransactionalOperation {
public:
    Registration(PFIL_FileInfo& file, const CORB_ObjectId& owner) : m_file(file), m_owner(owner) {}
    const char* GetPackageName() override { return "DBPS_probe"; }
    void DoWork(const DBIF_DBConnection& connection) override
    {
        DBPS_RegisterFileWithOwnerAndUsage(connection, DBPS_RegisterShared, m_owner, m_file,
                                           DBPS_FileAndUsageKind{0, 2}, 0, m_owner, already, conflict);
    }
    bool already = false;
    int32_t conflict = -1;

private:
    PFIL_FileInfo& m_file;
    CORB_ObjectId m_owner;
};

// Waits for the test's go: one byte from the named pipe.
void AwaitStart(const char* fifo)
{
    int fd = open(fifo, O_RDONLY);
    char go = 0;
    if (fd >= 0) {
        (void)!read(fd, &go, 1);
        close(fd);
    }
}

int RegisterMany(const char* outFile, int count, bool reverse)
{
    std::ofstream out(outFile);
    CORB_ObjectId owner(CORB_ObjectId::kCreate);
    for (int n = 0; n < count; ++n) {
        int i = reverse ? count - 1 - n : n;
        PFIL_FileInfo file = File(L"FILER", L"Jobs", L"many\\" + std::to_wstring(i) + L".pdf");
        Registration registration(file, owner);
        registration.Execute();
        if (registration.conflict != DBPS_NoConflict) {
            std::fprintf(stderr, "conflict %d at %d\n", registration.conflict, i);
            return 1;
        }
        out << i << ' ' << CORB_ObjectId(file.location.id).AsString().data() << ' '
            << (registration.already ? "existing" : "new") << '\n';
    }
    return 0;
}

void FailingInsert(DBIF_ProcedureCall& call) { call.RaiseNotFound(); }

int VirtualServerRegistration(const std::string& server, const std::string& share)
{
    PFIL_FileInfo file = File(PlatformUtf8ToWide(server), PlatformUtf8ToWide(share), L"a.pdf");
    Registration registration(file, CORB_ObjectId(CORB_ObjectId::kCreate));
    registration.Execute();
    std::printf("%s %s\n", Names(file.location).c_str(), CORB_ObjectId(file.location.id).AsString().data());
    DBIF_StoredProcFactory::Register("DBCS_RegFile_I", FailingInsert);
    PFIL_FileInfo failing = File(PlatformUtf8ToWide(server), PlatformUtf8ToWide(share), L"b.pdf");
    Registration failed(failing, CORB_ObjectId(CORB_ObjectId::kCreate));
    try {
        failed.Execute();
        std::printf("no failure\n");
    } catch (...) {
        std::printf("%s\n", Names(failing.location).c_str());
    }
    return 0;
}

int Jacket(const char* id)
{
    DBPS_IterativeJacketInfoQuery query(DBIF_DatabaseFactory::GetDatabase(), CORB_ObjectId(id), DBPS_AllJacketsView);
    JCKD_JacketInfo jacket;
    while (query.GetNext(&jacket)) {
        for (CORBA::ULong list = 0; list < jacket.locationListSeq.length(); ++list) {
            for (CORBA::ULong i = 0; i < jacket.locationListSeq[list].locationSeq.length(); ++i) {
                std::printf("%s\n", Names(jacket.locationListSeq[list].locationSeq[i]).c_str());
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (DBIF_DatabaseFactory::Connect(L"DBPS_probe", false) != 0) {
        return 3;
    }
    try {
        const std::string command = argc >= 2 ? argv[1] : "";
        if (command == "register" && argc >= 4 && argc <= 6) {
            if (argc >= 5) {
                AwaitStart(argv[4]);
            }
            return RegisterMany(argv[2], std::stoi(argv[3]), argc == 6 && std::string(argv[5]) == "reverse");
        }
        if (command == "vsrv" && argc == 4) {
            return VirtualServerRegistration(argv[2], argv[3]);
        }
        if (command == "jacket" && argc == 3) {
            CORB_Orb::Init(0, nullptr, true, nullptr);
            return Jacket(argv[2]);
        }
    } catch (const COMN_Exception& failure) {
        std::fprintf(stderr, "exception %d: %s\n", failure.GetCode(), Narrow(failure.GetText()).c_str());
        return 1;
    } catch (const CORB::idlFailure& failure) {
        std::fprintf(stderr, "failure %u\n", static_cast<unsigned>(failure.code));
        return 1;
    }
    return 2;
}
