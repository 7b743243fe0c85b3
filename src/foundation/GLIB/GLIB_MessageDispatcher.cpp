/*
 * Delivers messages to a list of links, in the order they were attached. A dispatcher is a handle:
 * copies share one counted body, so a link attached through one copy is served by all. Links may
 * change the list during delivery; a flag reports the change to the walk, and a mark in each node
 * shows who still waits. Detaching a target removes its links and also makes the target forget the
 * dispatcher.
 */
#include "GLIB/GLIB_MessageDispatcher.h"

#include <algorithm>
#include <list>
#include <new>

#include "GLIB/GLIB_Allocate.h"
#include "GLIB/GLIB_MessageTarget.h"

struct GLIB_MessageDispatcher::Body {
    struct Node {
        std::unique_ptr<GLIB_MessageLink> link;
        bool mark;  // equal to the parity: not yet offered the current message
    };
    std::list<Node> nodes;
    // Set by attaching and removing; tells a running Dispatch that its iterator may be gone.
    bool changed = false;
    bool parity = false;
    // Starts at 1 for the handle that makes the body. It is a plain counter, so threads sharing a
    // body need a common lock.
    size_t references = 1;

    // Deletes the links that match; true when any did.
    template <typename Match>
    bool Remove(Match match)
    {
        size_t before = nodes.size();
        nodes.remove_if([&](const Node& node) { return node.link && match(*node.link); });
        changed = changed || nodes.size() != before;
        return nodes.size() != before;
    }
};

GLIB_MessageDispatcher::GLIB_MessageDispatcher() : m_body(nullptr)
{
    void* memory = GLIB_Allocate(sizeof(Body), __LINE__, "GLIB_MessageDispatcher");
    // When the failure handler returned, the handle stays without a body: attaching and
    // dispatching then do nothing.
    if (memory) {
        m_body = new (memory) Body;
    }
}

GLIB_MessageDispatcher::GLIB_MessageDispatcher(const GLIB_MessageDispatcher& other) : m_body(other.m_body)
{
    if (m_body) {
        ++m_body->references;
    }
}

GLIB_MessageDispatcher& GLIB_MessageDispatcher::operator=(const GLIB_MessageDispatcher& other)
{
    // Handles of the same body need no work, which also covers self-assignment.
    if (m_body != other.m_body) {
        Release();
        m_body = other.m_body;
        if (m_body) {
            ++m_body->references;
        }
    }
    return *this;
}

GLIB_MessageDispatcher::~GLIB_MessageDispatcher() { Release(); }

void GLIB_MessageDispatcher::Release()
{
    if (m_body && --m_body->references == 0) {
        // The body was built in place in memory from GLIB_Allocate, so it is destroyed by hand
        // before the memory goes back.
        m_body->~Body();
        GLIB_Free(m_body, __LINE__, "GLIB_MessageDispatcher");
    }
    m_body = nullptr;
}

size_t GLIB_MessageDispatcher::Attach(std::unique_ptr<GLIB_MessageLink> link)
{
    if (m_body == nullptr || link == nullptr) {
        return LinkCount();
    }
    // Called before the link is moved into the list; if it throws, the list is unchanged.
    link->OnAttach(*this);
    // The current parity means "not yet offered", so a link attached during a dispatch still gets
    // that message.
    m_body->nodes.push_back({std::move(link), m_body->parity});
    m_body->changed = true;
    return m_body->nodes.size();
}

// A link may attach or detach links while it takes the message. After such
// a change the walk starts again from the front at the first node not yet
// offered this message, so no node is skipped or offered twice and no
// removed node is touched.
void GLIB_MessageDispatcher::Dispatch(const GLIB_Message& message)
{
    if (m_body == nullptr || m_body->nodes.empty()) {
        return;
    }
    // Keeps the body alive should a link drop the last other handle.
    GLIB_MessageDispatcher self(*this);
    Body& body = *m_body;
    // With parity false, waiting nodes carry false and offered ones true. Flipping the parity at
    // the end makes every true mean waiting again, so no marks need resetting.
    const bool pass = body.parity;
    body.changed = false;
    try {
        auto node = body.nodes.begin();
        while (node != body.nodes.end()) {
            // Marked before delivery, since the link may remove its own node and a restart must
            // not offer it again.
            node->mark = !pass;
            GLIB_MessageLink* link = node->link.get();
            if (link && link->Accepts(message)) {
                link->Deliver(message);
            }
            if (body.changed) {
                body.changed = false;
                node = std::find_if(body.nodes.begin(), body.nodes.end(),
                                    [&](const Body::Node& n) { return n.mark == pass; });
            } else {
                ++node;
            }
        }
    } catch (...) {
        // Puts the marks back to waiting, as the parity is not flipped; otherwise the next
        // dispatch could pass over nodes after a restart.
        for (Body::Node& n : body.nodes) {
            n.mark = pass;
        }
        throw;
    }
    body.parity = !pass;
}

bool GLIB_MessageDispatcher::HasLinkFor(const GLIB_MessageTarget& target) const
{
    if (m_body == nullptr) {
        return false;
    }
    return std::any_of(m_body->nodes.begin(), m_body->nodes.end(),
                       [&](const Body::Node& n) { return n.link && n.link->IsFor(target); });
}

bool GLIB_MessageDispatcher::DetachMatching(const GLIB_Message& message, GLIB_MessageTarget& target)
{
    if (m_body) {
        m_body->Remove([&](const GLIB_MessageLink& l) { return l.IsFor(target) && l.Accepts(message); });
    }
    // The target forgets this dispatcher only once no link to it remains. Answers true while links
    // remain or when the target knew the dispatcher.
    return HasLinkFor(target) || target.RemoveDispatcher(*this);
}

bool GLIB_MessageDispatcher::DetachTarget(GLIB_MessageTarget& target)
{
    if (m_body) {
        m_body->Remove([&](const GLIB_MessageLink& l) { return l.IsFor(target); });
    }
    return target.RemoveDispatcher(*this);
}

void GLIB_MessageDispatcher::DetachAll()
{
    // Takes the front link afresh each round, because OnDetach may change the list. Remove only
    // compares addresses, so it does nothing if the link has already gone. It also skips null
    // links, so stopping at one avoids an endless loop.
    while (m_body && !m_body->nodes.empty()) {
        GLIB_MessageLink* link = m_body->nodes.front().link.get();
        if (link == nullptr) {
            break;
        }
        link->OnDetach(*this);
        m_body->Remove([&](const GLIB_MessageLink& l) { return &l == link; });
    }
}

size_t GLIB_MessageDispatcher::LinkCount() const { return m_body ? m_body->nodes.size() : 0; }
