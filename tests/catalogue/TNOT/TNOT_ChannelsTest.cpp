// The channel table and the process's notification consumer.
#include <gtest/gtest.h>

#include "TNOT/TNOT_Channels.h"
#include "TNOT/TNOT_NotificationConsumer.h"

// Holds the channel table to its fixed content and order, then checks that the process's
// notification consumer is nil. Three rows are compared field by field; the loop after them checks
// the section of all rows and the wording rules that tie a channel's current id to its former ids.
// Rows are addressed by position, so inserting or reordering channels breaks these checks.
TEST(TNOT_Channels, FourteenChannelsWithTheirValuesAndDescriptions)
{
    const auto& channels = TNOT_Channels();
    // Must end the test on a mismatch, because the checks below index rows up to 13 and a section
    // list of 14 entries.
    ASSERT_EQ(channels.size(), 14u);
    struct Pinned {
        size_t row;
        TNOT_Channel channel;
    };
    // The last row is among these because its descriptions lack the full stop that the others end
    // with.
    const Pinned pinned[] = {
        {0,
         {L"JobServer", L"PageApproval", L"PageApprovalChannelId",
          L"The id used by the Notification service for the page approval channel.", L"OldPageApprovalChannelIds",
          L"The old ids used by the Notification service for the page approval channel."}},
        {5,
         {L"FennicProxy", L"Serialize", L"SerializeChannelId",
          L"The id used by the Notification service for the serialization channel.", L"OldSerializeChannelIds",
          L"The old ids used by the Notification service for the serialization channel."}},
        {13,
         {L"FennicProxy", L"ExternalSubscriberState", L"SubscriberStateChannelId",
          L"The id used by the Notification service for the external subscriber state channel",
          L"OldSubscriberStateChannelIds",
          L"The old ids used by the Notification service for the external subscriber state channel"}},
    };
    for (const Pinned& p : pinned) {
        SCOPED_TRACE(p.row);
        const TNOT_Channel& c = channels[p.row];
        EXPECT_EQ(c.section, p.channel.section);
        EXPECT_EQ(c.shortName, p.channel.shortName);
        EXPECT_EQ(c.idValue, p.channel.idValue);
        EXPECT_EQ(c.idDescription, p.channel.idDescription);
        EXPECT_EQ(c.formerIdsValue, p.channel.formerIdsValue);
        EXPECT_EQ(c.formerIdsDescription, p.channel.formerIdsDescription);
    }
    // Listed in table order, one section for each row.
    const wchar_t* sections[] = {L"JobServer",  L"JobServer",   L"MainDirectoryServer", L"MainDirectoryServer",
                                 L"TaskServer", L"FennicProxy", L"JobServer",           L"JobServer",
                                 L"JobServer",  L"JobServer",   L"JobServer",           L"JobServer",
                                 L"JobServer",  L"FennicProxy"};
    for (size_t i = 0; i < channels.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(channels[i].section, sections[i]);
        // Both descriptions name the same channel, every one ends with a
        // full stop but the last.
        const std::wstring idText = L"The id used by the Notification service for the ";
        const std::wstring oldText = L"The old ids used by the Notification service for the ";
        // Searching backwards from position 0 can match only at the start, so 0 means the text
        // begins with the prefix. It has to hold before the prefix is cut off in the next check.
        ASSERT_EQ(channels[i].idDescription.rfind(idText, 0), 0u);
        // For row 0 the rest is "page approval channel.", which put after the other prefix must
        // give the former ids' description exactly.
        EXPECT_EQ(oldText + channels[i].idDescription.substr(idText.size()), channels[i].formerIdsDescription);
        EXPECT_EQ(channels[i].idDescription.back() == L'.', i != 13);
        // For example, PageApprovalChannelId gives OldPageApprovalChannelIds.
        EXPECT_EQ(L"Old" + channels[i].idValue + L"s", channels[i].formerIdsValue);
    }
}

TEST(TNOT_Channels, TheConsumerIsNil)
{
    // A nil reference is a valid result here, and the _var type releases whatever it holds at the
    // end of the test.
    CosNotifyChannelAdmin::SequenceProxyPushConsumer_var consumer = TNOT_NotificationConsumer();
    EXPECT_TRUE(CORBA::is_nil(consumer));
}
