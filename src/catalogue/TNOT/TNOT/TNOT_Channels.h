#pragma once
// The workflow's notification channels and the configuration values that
// hold their ids: the module's declaration of them for the workflow's
// servers (the programs read none of them).
#include <array>
#include <string>

struct TNOT_Channel {
    std::wstring section;               // configuration section of the server that owns it
    std::wstring shortName;             // "PageApproval"
    std::wstring idValue;               // "PageApprovalChannelId"
    std::wstring idDescription;         // "The id used by the Notification service for the ... channel."
    std::wstring formerIdsValue;        // "OldPageApprovalChannelIds"
    std::wstring formerIdsDescription;  // "The old ids used by the Notification service for the ... channel."
};

inline constexpr size_t TNOT_kChannelCount = 14;

// The 14 channels in the workflow's order, made once.
const std::array<TNOT_Channel, TNOT_kChannelCount>& TNOT_Channels();
