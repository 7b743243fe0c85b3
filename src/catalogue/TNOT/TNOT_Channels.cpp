/*
 * Builds the table of notification channels from short rows. Each row gives only what differs
 * between channels, and MakeChannels derives the value names and descriptions from it. The result
 * is made at the first call of TNOT_Channels and shared afterwards.
 */
#include "TNOT/TNOT_Channels.h"

namespace {

// Holds only pointers to literals; stem is the one member that may be null.
struct Row {
    const wchar_t* section;
    const wchar_t* shortName;
    const wchar_t* stem;  // of the value names; null: the short name
    const wchar_t* phrase;
};

// The values are named after the channel ("<stem>ChannelId",
// "Old<stem>ChannelIds"), the last channel's after the subscriber state.
const Row kRows[TNOT_kChannelCount] = {
    {L"JobServer", L"PageApproval", nullptr, L"page approval"},
    {L"JobServer", L"DestroyJob", nullptr, L"destroy job"},
    {L"MainDirectoryServer", L"CreateJob", nullptr, L"create job"},
    {L"MainDirectoryServer", L"JobStatus", nullptr, L"job status"},
    {L"TaskServer", L"PressOperation", nullptr, L"press operation"},
    {L"FennicProxy", L"Serialize", nullptr, L"serialization"},
    {L"JobServer", L"AddSeparations", nullptr, L"add separations"},
    {L"JobServer", L"DeleteSeparations", nullptr, L"delete separations"},
    {L"JobServer", L"ImpositionComponentApprovalState", nullptr, L"imposition component approval"},
    {L"JobServer", L"ImpositionRegistrationState", nullptr, L"imposition registration state"},
    {L"JobServer", L"ImpositionSurfaceState", nullptr, L"imposition surface state"},
    {L"JobServer", L"FileState", nullptr, L"file state"},
    {L"JobServer", L"ElementComponentApprovalState", nullptr, L"element component approval"},
    {L"FennicProxy", L"ExternalSubscriberState", L"SubscriberState", L"external subscriber state"},
};

std::array<TNOT_Channel, TNOT_kChannelCount> MakeChannels()
{
    std::array<TNOT_Channel, TNOT_kChannelCount> channels;
    for (size_t i = 0; i < TNOT_kChannelCount; ++i) {
        const Row& row = kRows[i];
        // The last row has the short name "ExternalSubscriberState" but the stem
        // "SubscriberState", so its values are "SubscriberStateChannelId" and
        // "OldSubscriberStateChannelIds".
        const std::wstring stem = row.stem != nullptr ? row.stem : row.shortName;
        // The last row's descriptions end without a full stop.
        const std::wstring end = i + 1 < TNOT_kChannelCount ? L" channel." : L" channel";
        // The values follow the member order of TNOT_Channel. All six are strings, so two in the
        // wrong order would still compile.
        channels[i] = {row.section,
                       row.shortName,
                       stem + L"ChannelId",
                       L"The id used by the Notification service for the " + std::wstring(row.phrase) + end,
                       L"Old" + stem + L"ChannelIds",
                       L"The old ids used by the Notification service for the " + std::wstring(row.phrase) + end};
    }
    return channels;
}

}  // namespace

const std::array<TNOT_Channel, TNOT_kChannelCount>& TNOT_Channels()
{
    // Initialised once, also when several threads call first together; callers may keep the
    // reference while the program runs.
    static const std::array<TNOT_Channel, TNOT_kChannelCount> channels = MakeChannels();
    return channels;
}
