#pragma once
// Hands messages to the links attached to it, in attach order. Copies of a
// dispatcher share one list of links. A dispatch is safe against links
// that attach or detach links while they take a message: every link is
// offered a message at most once per dispatch, and links attached during a
// dispatch are offered it too. No lock: a dispatcher belongs to one thread
// or to its owner's lock.
#include <cstddef>
#include <memory>

#include "GLIB/GLIB_MessageLink.h"

class GLIB_MessageDispatcher {
public:
    GLIB_MessageDispatcher();
    GLIB_MessageDispatcher(const GLIB_MessageDispatcher& other);
    GLIB_MessageDispatcher& operator=(const GLIB_MessageDispatcher& other);
    ~GLIB_MessageDispatcher();

    // Tells the link (OnAttach) and appends it; answers the link count.
    size_t Attach(std::unique_ptr<GLIB_MessageLink> link);
    void Dispatch(const GLIB_Message& message);
    bool HasLinkFor(const GLIB_MessageTarget& target) const;
    // Deletes the target's links that accept the message. True when the
    // target keeps other links here, else whether the target still listed
    // this dispatcher.
    bool DetachMatching(const GLIB_Message& message, GLIB_MessageTarget& target);
    // Deletes all links of the target; answers whether the target still
    // listed this dispatcher.
    bool DetachTarget(GLIB_MessageTarget& target);
    // Tells each link (OnDetach) and deletes it.
    void DetachAll();
    size_t LinkCount() const;

    // Two dispatchers are the same when they share their links.
    bool operator==(const GLIB_MessageDispatcher& other) const { return m_body == other.m_body; }

private:
    struct Body;
    void Release();

    Body* m_body;
};
