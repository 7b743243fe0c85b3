/*
 * Tests how a dispatcher hands messages to its links, and how links, targets and dispatchers let
 * go of each other. The test link writes to a shared log when it gets a message, is detached or is
 * deleted, so a test can compare the sequence of events with the expected one. A target lists the
 * dispatchers that hold links for it, and the links keep that list up to date from their attach
 * and detach calls. The log is declared before the dispatcher in each test, because links still
 * held at the end write to it while the dispatcher deletes them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "GLIB/GLIB_Message.h"
#include "GLIB/GLIB_MessageDispatcher.h"
#include "GLIB/GLIB_MessageTarget.h"

namespace {

class Note : public GLIB_Message {
public:
    explicit Note(std::string name) : m_name(std::move(name)) {}
    std::string Name() const override { return m_name; }

private:
    std::string m_name;
};

struct Log {
    std::vector<std::string> entries;
};

// A link that logs what it is given under its name and may run an action
// when it takes a message.
class TestLink : public GLIB_MessageLink {
public:
    // An empty accepts takes every message. Without a target the link belongs to nobody and cannot
    // be detached by target.
    TestLink(Log& log, std::string name, GLIB_MessageTarget* target = nullptr, std::string accepts = "")
        : m_log(log), m_name(std::move(name)), m_target(target), m_accepts(std::move(accepts))
    {
    }
    // Logged apart from "detached", so the log shows whether a link was told before its deletion
    // or simply deleted.
    ~TestLink() override { m_log.entries.push_back("deleted " + m_name); }
    void OnAttach(GLIB_MessageDispatcher& dispatcher) override
    {
        // Two links for one target make this call twice with the same dispatcher; the target still
        // lists it once.
        if (m_target) m_target->AddDispatcher(dispatcher);
    }
    void OnDetach(GLIB_MessageDispatcher& dispatcher) override
    {
        m_log.entries.push_back("detached " + m_name);
        if (m_target) m_target->RemoveDispatcher(dispatcher);
    }
    bool Accepts(const GLIB_Message& message) const override
    {
        return m_accepts.empty() || message.Name() == m_accepts;
    }
    void Deliver(const GLIB_Message& message) override
    {
        // Logged before the action runs, so the entry stands even when the action throws.
        m_log.entries.push_back(m_name + " got " + message.Name());
        if (action) {
            // Runs a copy, because an action may clear or replace the member while it is running,
            // which would destroy the function object in use.
            auto run = action;
            run();
        }
    }
    // Compares addresses. A link whose target is null matches nothing, since the address of a
    // referenced object is not null.
    bool IsFor(const GLIB_MessageTarget& target) const override { return &target == m_target; }

    std::function<void()> action;

private:
    Log& m_log;
    std::string m_name;
    GLIB_MessageTarget* m_target;
    std::string m_accepts;
};

std::vector<std::string> Deliveries(const Log& log)
{
    std::vector<std::string> got;
    for (const std::string& entry : log.entries) {
        // Drops the "detached" and "deleted" entries, which lets a test look at deliveries alone.
        if (entry.find(" got ") != std::string::npos) got.push_back(entry);
    }
    return got;
}

}  // namespace

TEST(GLIB_MessageDispatcher, OffersEachMessageToTheAcceptingLinksInAttachOrder)
{
    Log log;
    GLIB_MessageDispatcher dispatcher;
    // With no links the message goes nowhere, and it is not kept for the links attached
    // afterwards.
    dispatcher.Dispatch(Note("nobody"));
    dispatcher.Attach(std::make_unique<TestLink>(log, "a"));
    dispatcher.Attach(std::make_unique<TestLink>(log, "b", nullptr, "ping"));
    // Attach answers the number of links held after the call.
    EXPECT_EQ(dispatcher.Attach(std::make_unique<TestLink>(log, "c")), 3u);
    dispatcher.Dispatch(Note("ping"));
    dispatcher.Dispatch(Note("pong"));
    EXPECT_EQ(Deliveries(log), (std::vector<std::string>{"a got ping", "b got ping", "c got ping", "a got pong",
                                                          "c got pong"}));
}

TEST(GLIB_MessageDispatcher, ALinkAttachedDuringADispatchGetsTheMessageToo)
{
    Log log;
    GLIB_MessageDispatcher dispatcher;
    auto first = std::make_unique<TestLink>(log, "first");
    // Stays valid after the move below, as the dispatcher then owns the same object and keeps it
    // until it is detached.
    TestLink* firstLink = first.get();
    firstLink->action = [&] {
        // Cleared first so that only m1 attaches a link; otherwise m2 would attach one more.
        firstLink->action = nullptr;
        dispatcher.Attach(std::make_unique<TestLink>(log, "second"));
    };
    dispatcher.Attach(std::move(first));
    dispatcher.Dispatch(Note("m1"));
    dispatcher.Dispatch(Note("m2"));
    EXPECT_EQ(Deliveries(log),
              (std::vector<std::string>{"first got m1", "second got m1", "first got m2", "second got m2"}));
}

TEST(GLIB_MessageDispatcher, ALinkDetachedDuringADispatchIsNotOffered)
{
    Log log;
    GLIB_MessageTarget secondTarget;
    GLIB_MessageDispatcher dispatcher;
    auto first = std::make_unique<TestLink>(log, "first");
    // Detaches the second link while the dispatcher is still walking over its links. The walk must
    // neither touch the removed link nor skip the third one.
    first->action = [&] { dispatcher.DetachTarget(secondTarget); };
    dispatcher.Attach(std::move(first));
    dispatcher.Attach(std::make_unique<TestLink>(log, "second", &secondTarget));
    dispatcher.Attach(std::make_unique<TestLink>(log, "third"));
    dispatcher.Dispatch(Note("m"));
    EXPECT_EQ(Deliveries(log), (std::vector<std::string>{"first got m", "third got m"}));
    EXPECT_EQ(dispatcher.LinkCount(), 2u);
    EXPECT_EQ(secondTarget.DispatcherCount(), 0u);
}

TEST(GLIB_MessageDispatcher, ALinkThatThrowsLeavesTheDispatcherUsable)
{
    Log log;
    GLIB_MessageDispatcher dispatcher;
    dispatcher.Attach(std::make_unique<TestLink>(log, "first"));
    auto second = std::make_unique<TestLink>(log, "second");
    second->action = [] { throw std::runtime_error("refused"); };
    TestLink* secondLink = second.get();
    dispatcher.Attach(std::move(second));
    dispatcher.Attach(std::make_unique<TestLink>(log, "third"));
    // The exception leaves Dispatch at the second link, so the third never gets m1, not even with
    // a later message.
    EXPECT_THROW(dispatcher.Dispatch(Note("m1")), std::runtime_error);
    secondLink->action = nullptr;
    dispatcher.Dispatch(Note("m2"));
    // A second complete round shows that the broken-off dispatch left nothing behind: each link
    // gets m2 and m3 exactly once.
    dispatcher.Dispatch(Note("m3"));
    EXPECT_EQ(Deliveries(log), (std::vector<std::string>{"first got m1", "second got m1", "first got m2",
                                                          "second got m2", "third got m2", "first got m3",
                                                          "second got m3", "third got m3"}));
}

TEST(GLIB_MessageDispatcher, DetachingByTargetAndMessage)
{
    Log log;
    GLIB_MessageTarget target;
    GLIB_MessageDispatcher dispatcher;
    GLIB_MessageDispatcher shared = dispatcher;  // copies share the links
    dispatcher.Attach(std::make_unique<TestLink>(log, "ping", &target, "ping"));
    dispatcher.Attach(std::make_unique<TestLink>(log, "pong", &target, "pong"));
    dispatcher.Attach(std::make_unique<TestLink>(log, "other"));
    EXPECT_EQ(shared.LinkCount(), 3u);
    EXPECT_TRUE(shared == dispatcher);
    EXPECT_EQ(target.DispatcherCount(), 1u);  // listed once for two links

    // Only links that are for the target and also accept the message are detached. Going through
    // the copy has the same effect, as the links are shared.
    EXPECT_TRUE(shared.DetachMatching(Note("ping"), target));  // the pong link remains
    EXPECT_TRUE(dispatcher.HasLinkFor(target));
    EXPECT_TRUE(dispatcher.DetachMatching(Note("pong"), target));  // last link: unlisted now
    EXPECT_FALSE(dispatcher.HasLinkFor(target));
    EXPECT_EQ(target.DispatcherCount(), 0u);
    EXPECT_FALSE(dispatcher.DetachTarget(target));
    // The link "other" has no target, so none of the calls above reach it.
    EXPECT_EQ(dispatcher.LinkCount(), 1u);
}

TEST(GLIB_MessageDispatcher, ATargetTakesItsLinksAlongWhenItGoes)
{
    Log log;
    GLIB_MessageDispatcher one;
    GLIB_MessageDispatcher two;
    {
        // Destroyed at the end of this block, before both dispatchers. Its destructor has to
        // detach its links from each of them, or they would be left with a pointer to a dead
        // target.
        GLIB_MessageTarget target;
        one.Attach(std::make_unique<TestLink>(log, "a", &target));
        two.Attach(std::make_unique<TestLink>(log, "b", &target));
        two.Attach(std::make_unique<TestLink>(log, "c"));
        EXPECT_EQ(target.DispatcherCount(), 2u);
    }
    EXPECT_EQ(one.LinkCount(), 0u);
    EXPECT_EQ(two.LinkCount(), 1u);
    two.Dispatch(Note("m"));
    EXPECT_EQ(Deliveries(log), (std::vector<std::string>{"c got m"}));
}

TEST(GLIB_MessageDispatcher, DetachAllTellsEveryLinkAndDeletesIt)
{
    Log log;
    GLIB_MessageTarget target;
    {
        GLIB_MessageDispatcher dispatcher;
        dispatcher.Attach(std::make_unique<TestLink>(log, "a", &target));
        dispatcher.Attach(std::make_unique<TestLink>(log, "b"));
        dispatcher.DetachAll();
        EXPECT_EQ(dispatcher.LinkCount(), 0u);
        EXPECT_EQ(target.DispatcherCount(), 0u);
        // The dispatcher can be used again after DetachAll. This link has no "detached" entry in
        // the expected log, because it is deleted with the dispatcher without an OnDetach call.
        dispatcher.Attach(std::make_unique<TestLink>(log, "kept"));
    }
    // The last copy of a dispatcher deletes the links it still holds.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"detached a", "deleted a", "detached b", "deleted b",
                                                      "deleted kept"}));
}
