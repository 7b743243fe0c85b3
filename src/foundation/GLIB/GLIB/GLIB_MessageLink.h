#pragma once
// What a dispatcher holds for one observer: it decides which messages the
// observer takes and hands them over. The dispatcher owns its links and
// deletes them when it removes them.
class GLIB_Message;
class GLIB_MessageDispatcher;
class GLIB_MessageTarget;

class GLIB_MessageLink {
public:
    virtual ~GLIB_MessageLink() = default;
    virtual void OnAttach(GLIB_MessageDispatcher& dispatcher) = 0;
    virtual void OnDetach(GLIB_MessageDispatcher& dispatcher) = 0;
    virtual bool Accepts(const GLIB_Message& message) const = 0;
    virtual void Deliver(const GLIB_Message& message) = 0;
    virtual bool IsFor(const GLIB_MessageTarget& target) const = 0;
};
