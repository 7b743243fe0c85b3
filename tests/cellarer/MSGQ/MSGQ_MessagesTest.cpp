#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AELM/AELM_PhysicalArchives.h"
#include "AQMW/AQMW_ServiceThread.h"
#include "COMN/COMN_Guid.h"
#include "MSGQ/MSGQ_AbortConfirmation.h"
#include "MSGQ/MSGQ_AbortRequest.h"
#include "MSGQ/MSGQ_AllServicesFinished.h"
#include "MSGQ/MSGQ_CompleteMedium.h"
#include "MSGQ/MSGQ_FileError.h"
#include "MSGQ/MSGQ_MediumFinished.h"
#include "MSGQ/MSGQ_MediumMessage.h"
#include "MSGQ/MSGQ_MediumMounted.h"
#include "MSGQ/MSGQ_MediumProgressInfo.h"
#include "MSGQ/MSGQ_MediumStarted.h"
#include "MSGQ/MSGQ_MediumStatusUpdate.h"
#include "MSGQ/MSGQ_MountMedium.h"
#include "MSGQ/MSGQ_NoMoreServices.h"
#include "MSGQ/MSGQ_ProcessArchive.h"
#include "MSGQ/MSGQ_SendTaskMessage.h"
#include "MSGQ/MSGQ_ServiceCreated.h"
#include "MSGQ/MSGQ_ServiceFinished.h"
#include "MSGQ/MSGQ_ServiceResourcesAllocated.h"
#include "MSGQ/MSGQ_ServiceStarted.h"
#include "MSGQ/MSGQ_ServiceStatusUpdate.h"
#include "MSGQ/MSGQ_ThreadFinished.h"
#include "MSGQ/MSGQ_ThreadStarted.h"
#include "MSGQ/MSGQ_TimerEvent.h"
#include "MSGQ/MSGQ_WaitingForMedium.h"
#include "MTHR/MTHR_MessageQueue.h"
#include "XTRM/XTRM_JobTicket.h"
#include "testsupport/TestSupport.h"

namespace {

template <typename T>
T* As(const std::unique_ptr<MTHR_MessageBase>& message)
{
    T* typed = dynamic_cast<T*>(message.get());
    EXPECT_NE(typed, nullptr);
    return typed;
}

// A copy through a mailbox, as the receiver gets it.
std::unique_ptr<MTHR_MessageBase> ThroughMailbox(const MTHR_MessageBase& message)
{
    MTHR_MessageQueue mailbox;
    mailbox.Post(message);
    std::unique_ptr<MTHR_MessageBase> received;
    EXPECT_TRUE(mailbox.Get(received));
    return received;
}

XGEN_TaskMessageData SampleData()
{
    XGEN_TaskMessageData data;
    data.SetText("text");
    data.SetCode(1054514);
    data.SetSeverity(2);
    data.SetFlag(2);
    data.AddParameter(L"TAPE01");
    data.AddParameter(L"drive 0");
    return data;
}

void ExpectSampleData(const XGEN_TaskMessageData& data)
{
    EXPECT_EQ(data.GetText(), RWCString("text"));
    EXPECT_EQ(data.GetCode(), 1054514);
    EXPECT_EQ(data.GetSeverity(), 2);
    EXPECT_EQ(data.GetFlag(), 2);
    ASSERT_EQ(data.NumberOfParameters(), 2u);
    RWWString parameter;
    data.GetParameter(parameter, 1);
    EXPECT_EQ(parameter, RWWString(L"drive 0"));
}

struct Row {
    std::function<MTHR_MessageBase*()> make;
    int32_t id;
    const wchar_t* name;
};

TEST(MSGQMessages, DefaultMessagesAnswerTheirTypeIdAndDisplayName)
{
    const std::vector<Row> rows = {
        {[] { return new MSGQ_AbortRequest; }, 1, L"Abort Request"},
        {[] { return new MSGQ_AbortConfirmation; }, 2, L"Abort Confirmation"},
        {[] { return new MSGQ_WaitingForMedium; }, 3, L"Waiting for Medium"},
        {[] { return new MSGQ_MediumMounted; }, 4, L"Medium Mounted"},
        {[] { return new MSGQ_TimerEvent; }, 5, L"Timer Event"},
        {[] { return new MSGQ_ThreadStarted; }, 6, L"Thread Started"},
        {[] { return new MSGQ_ThreadFinished; }, 7, L"Thread Finished"},
        {[] { return new MSGQ_ServiceCreated; }, 8, L"Service Thread Created"},
        {[] { return new MSGQ_NoMoreServices; }, 9, L"No More Services"},
        {[] { return new MSGQ_AllServicesFinished; }, 10, L"All Services Finished"},
        {[] { return new MSGQ_MountMedium; }, 11, L"Mount Medium"},
        {[] { return new MSGQ_ProcessArchive; }, 12, L"Process Archive"},
        {[] { return new MSGQ_ServiceStarted; }, 13, L"Service Thread Started"},
        {[] { return new MSGQ_ServiceFinished; }, 14, L"Service Thread Finished"},
        {[] { return new MSGQ_ServiceStatusUpdate; }, 15, L"Service Thread Status Update"},
        {[] { return new MSGQ_ServiceResourcesAllocated; }, 16, L"Service Thread Resources Allocated"},
        {[] { return new MSGQ_SendTaskMessage; }, 17, L"Send Task Message"},
        {[] { return new MSGQ_CompleteMedium; }, 18, L"Complete Medium"},
        {[] { return new MSGQ_FileError; }, 19, L"File Error"},
        {[] { return new MSGQ_MediumFinished; }, 20, L"Medium Thread Finished"},
        {[] { return new MSGQ_MediumMessage; }, 21, L"Medium Message"},
        {[] { return new MSGQ_MediumProgressInfo; }, 22, L"Medium Progress Info"},
        {[] { return new MSGQ_MediumStarted; }, 23, L"Medium Thread Started"},
        {[] { return new MSGQ_MediumStatusUpdate; }, 24, L"Medium Thread Status Update"},
    };
    for (const Row& row : rows) {
        std::unique_ptr<MTHR_MessageBase> message(row.make());
        SCOPED_TRACE(row.id);
        EXPECT_EQ(message->TypeId(), row.id);
        EXPECT_EQ(message->Name(), RWWString(row.name));
        EXPECT_EQ(message->GetSenderThreadId(), 0u);
        // A clone is of the same class.
        std::unique_ptr<MTHR_MessageBase> clone(message->Clone());
        EXPECT_EQ(typeid(*clone), typeid(*message));
        EXPECT_EQ(clone->Name(), RWWString(row.name));
    }
}

TEST(MSGQMessages, DefaultPayloads)
{
    EXPECT_EQ(MSGQ_FileError().GetErrorClass(), 3);
    EXPECT_FALSE(MSGQ_MediumMessage().IsAbortTask());
    MSGQ_ProcessArchive process;
    EXPECT_FALSE(process.IsRecoveryPass());
    EXPECT_TRUE(process.IsContinueOnError());
    EXPECT_TRUE(process.GetMedium().isNull());
    EXPECT_EQ(process.GetArchive().Get(), nullptr);
    MSGQ_ServiceFinished finished;
    EXPECT_EQ(finished.GetJobTicket(), nullptr);
    EXPECT_FALSE(finished.IsSuccess());
    EXPECT_EQ(MSGQ_AbortRequest().GetThreadId(), 0u);
    XGEN_TaskMessageData data = MSGQ_WaitingForMedium().GetData();
    EXPECT_EQ(data.GetCode(), 0);
    EXPECT_EQ(data.GetSeverity(), 3);
    EXPECT_EQ(data.GetObjectKind(), 0);
    EXPECT_EQ(data.GetId(), COMN_Guid());
    EXPECT_EQ(data.NumberOfParameters(), 0u);
    EXPECT_EQ(MSGQ_CompleteMedium().GetMediumId(), COMN_Guid());
    EXPECT_EQ(MSGQ_MediumStatusUpdate().GetBytes(), 0u);
}

TEST(MSGQMessages, ReceivedCopiesCarrySenderAndPayload)
{
    const DWORD sender = 4242;
    COMN_Guid medium(COMN_Guid::kCreate);

    auto abort = ThroughMailbox(MSGQ_AbortRequest(sender, SampleData(), 77));
    EXPECT_EQ(abort->GetSenderThreadId(), sender);
    ExpectSampleData(As<MSGQ_AbortRequest>(abort)->GetData());
    EXPECT_EQ(As<MSGQ_AbortRequest>(abort)->GetThreadId(), 77u);

    for (const MSGQ_TaskMessage* message : std::vector<const MSGQ_TaskMessage*>{
             new MSGQ_WaitingForMedium(sender, SampleData()), new MSGQ_MediumMounted(sender, SampleData()),
             new MSGQ_MediumProgressInfo(sender, SampleData())}) {
        std::unique_ptr<const MSGQ_TaskMessage> owned(message);
        auto received = ThroughMailbox(*message);
        EXPECT_EQ(received->TypeId(), message->TypeId());
        EXPECT_EQ(received->GetSenderThreadId(), sender);
        ExpectSampleData(As<MSGQ_TaskMessage>(received)->GetData());
    }

    auto send = ThroughMailbox(MSGQ_SendTaskMessage(sender, SampleData(), L"Archive", 12));
    ExpectSampleData(As<MSGQ_SendTaskMessage>(send)->GetData());
    EXPECT_EQ(As<MSGQ_SendTaskMessage>(send)->GetServiceName(), RWWString(L"Archive"));
    EXPECT_EQ(As<MSGQ_SendTaskMessage>(send)->GetTaskId(), 12);

    auto fileError = ThroughMailbox(MSGQ_FileError(sender, SampleData(), 2));
    ExpectSampleData(As<MSGQ_FileError>(fileError)->GetData());
    EXPECT_EQ(As<MSGQ_FileError>(fileError)->GetErrorClass(), 2);

    auto mediumMessage = ThroughMailbox(MSGQ_MediumMessage(sender, SampleData(), true));
    ExpectSampleData(As<MSGQ_MediumMessage>(mediumMessage)->GetData());
    EXPECT_TRUE(As<MSGQ_MediumMessage>(mediumMessage)->IsAbortTask());

    auto status = ThroughMailbox(MSGQ_ServiceStatusUpdate(sender, 9, L"Retrieve", 55));
    EXPECT_EQ(status->GetSenderThreadId(), sender);
    EXPECT_EQ(As<MSGQ_ServiceStatusUpdate>(status)->GetTaskId(), 9);
    EXPECT_EQ(As<MSGQ_ServiceStatusUpdate>(status)->GetServiceName(), RWWString(L"Retrieve"));
    EXPECT_EQ(As<MSGQ_ServiceStatusUpdate>(status)->GetPercentComplete(), 55);

    EXPECT_EQ(As<MSGQ_ServiceStarted>(ThroughMailbox(MSGQ_ServiceStarted(sender, 3)))->GetTaskId(), 3);
    EXPECT_EQ(
        As<MSGQ_ServiceResourcesAllocated>(ThroughMailbox(MSGQ_ServiceResourcesAllocated(sender, 4)))->GetTaskId(), 4);
    EXPECT_EQ(As<MSGQ_CompleteMedium>(ThroughMailbox(MSGQ_CompleteMedium(sender, medium)))->GetMediumId(), medium);
    EXPECT_EQ(As<MSGQ_MediumFinished>(ThroughMailbox(MSGQ_MediumFinished(sender, medium)))->GetMediumId(), medium);
    const uint64_t bytes = 0x123456789ULL;
    EXPECT_EQ(As<MSGQ_MediumStatusUpdate>(ThroughMailbox(MSGQ_MediumStatusUpdate(sender, bytes)))->GetBytes(), bytes);
    for (auto* message : std::vector<MTHR_MessageBase*>{
             new MSGQ_AbortConfirmation(sender), new MSGQ_TimerEvent(sender), new MSGQ_ThreadStarted(sender),
             new MSGQ_ThreadFinished(sender), new MSGQ_NoMoreServices(sender), new MSGQ_AllServicesFinished(sender),
             new MSGQ_MountMedium(sender), new MSGQ_MediumStarted(sender)}) {
        std::unique_ptr<MTHR_MessageBase> owned(message);
        EXPECT_EQ(ThroughMailbox(*message)->GetSenderThreadId(), sender) << message->TypeId();
    }
}

TEST(MSGQMessages, ServiceFinishedHandsTheTicketOver)
{
    std::unique_ptr<XTRM_JobTicket> ticket(new XTRM_JobTicket);
    auto received = ThroughMailbox(MSGQ_ServiceFinished(5, 6, ticket.get(), true, "Finished\nFailed Files = 0"));
    auto* finished = As<MSGQ_ServiceFinished>(received);
    EXPECT_EQ(finished->GetSenderThreadId(), 5u);
    EXPECT_EQ(finished->GetTaskId(), 6);
    EXPECT_EQ(finished->GetJobTicket(), ticket.get());
    EXPECT_TRUE(finished->IsSuccess());
    EXPECT_EQ(finished->GetSummary(), "Finished\nFailed Files = 0");
}

TEST(MSGQMessages, ProcessArchiveSharesItsArchiveWithItsCopies)
{
    AELM_ArchiveBase* archive =
        new AELM_ArchiveBase(COMN_Guid(COMN_Guid::kCreate), COMN_Guid(COMN_Guid::kCreate), RWTime(),
                             COMN_Guid(COMN_Guid::kCreate), COMN_Guid(COMN_Guid::kCreate), 1, L"Jacket");
    std::unique_ptr<MTHR_MessageBase> received;
    {
        AELM_ArchiveBase::Ptr pointer(archive);
        received = ThroughMailbox(MSGQ_ProcessArchive(31, AMDM_MediumPtr(), pointer, true, false));
    }
    // The sender's pointer and message are gone; the received copy keeps the archive.
    auto* process = As<MSGQ_ProcessArchive>(received);
    EXPECT_EQ(process->GetSenderThreadId(), 31u);
    EXPECT_EQ(process->GetArchive().Get(), archive);
    EXPECT_EQ(process->GetArchive()->GetJacketName(), RWWString(L"Jacket"));
    EXPECT_TRUE(process->IsRecoveryPass());
    EXPECT_FALSE(process->IsContinueOnError());
    // Sent back unchanged, the copy of the copy shares it too.
    auto back = ThroughMailbox(*process);
    EXPECT_EQ(As<MSGQ_ProcessArchive>(back)->GetArchive().Get(), archive);
}

TEST(MSGQMessages, ServiceCreatedCarriesNoSender)
{
    MSGQ_ServiceCreated created(8, COMN_ReferenceCountPointer<AQMW_ServiceThread>());
    auto received = ThroughMailbox(created);
    EXPECT_EQ(received->GetSenderThreadId(), 0u);
    EXPECT_EQ(As<MSGQ_ServiceCreated>(received)->GetTaskId(), 8);
    EXPECT_EQ(As<MSGQ_ServiceCreated>(received)->GetService().Get(), nullptr);
}

TEST(MSGQMessages, SetObjectStampsOnlyTheObject)
{
    MSGQ_SendTaskMessage message(1, SampleData(), L"Archive", 2);
    COMN_Guid id(COMN_Guid::kCreate);
    message.SetObject(id);
    XGEN_TaskMessageData data = message.GetData();
    ExpectSampleData(data);
    EXPECT_EQ(data.GetObjectKind(), 2);
    EXPECT_EQ(data.GetId(), id);
    EXPECT_EQ(message.GetObjectId(), id);
}

}  // namespace
