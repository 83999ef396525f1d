// Shows the system's messages on standard error while no log file is named,
// so that problems in a frame's documents are not silently dropped.
#ifndef ZOPGLOBE_CONSOLENOTIFYHANDLER_H
#define ZOPGLOBE_CONSOLENOTIFYHANDLER_H 1

#include <zop/Notify.h>

#include <osg/Notify>
#include <osg/ref_ptr>

namespace zopglobe {

class ConsoleNotifyHandler : public zop::NotifyHandler {
public:
    void notify(zop::NotifySeverity severity, const char* message) override;
};

// Drops every message: a check prints what the read found itself.
class DiscardNotifyHandler : public zop::NotifyHandler {
public:
    void notify(zop::NotifySeverity, const char*) override {}
};

// Installs a handler for its own lifetime and puts the previous one back
// afterwards: the library must never hold a handler that is gone.
class ScopedNotifyHandler {
public:
    explicit ScopedNotifyHandler(zop::NotifyHandler* handler);
    ~ScopedNotifyHandler();

    ScopedNotifyHandler(const ScopedNotifyHandler&) = delete;
    ScopedNotifyHandler& operator=(const ScopedNotifyHandler&) = delete;

private:
    zop::NotifyHandler* _previous;
};

// OSG's (and through it every library's) notifications, shown on standard
// error the same way: standard output carries tav's own document.
class OsgConsoleNotifyHandler : public osg::NotifyHandler {
public:
    void notify(osg::NotifySeverity severity, const char* message) override;
};

// Installs an OsgConsoleNotifyHandler for its own lifetime, then puts OSG's
// previous handler back.
class ScopedOsgNotifyHandler {
public:
    ScopedOsgNotifyHandler();
    ~ScopedOsgNotifyHandler();

    ScopedOsgNotifyHandler(const ScopedOsgNotifyHandler&) = delete;
    ScopedOsgNotifyHandler& operator=(const ScopedOsgNotifyHandler&) = delete;

private:
    osg::ref_ptr<osg::NotifyHandler> _previous;
};

} // namespace zopglobe

#endif
