#include "ConsoleNotifyHandler.h"

#include "TerminalText.h"

#include <cstdio>
#include <string>

namespace zopglobe {

namespace {

// Messages quote document strings: only their line breaks reach the terminal.
void showOnStandardError(const char* message, bool endLine)
{
    const std::string text = terminalText(message, true);
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (endLine && (text.empty() || text.back() != '\n')) std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

void ConsoleNotifyHandler::notify(zop::NotifySeverity, const char* message)
{
    if (message) showOnStandardError(message, true);
}

void OsgConsoleNotifyHandler::notify(osg::NotifySeverity, const char* message)
{
    // OSG hands over what was written up to a flush: a piece of a line, or
    // nothing, is shown as it is.
    if (message && *message) showOnStandardError(message, false);
}

ScopedOsgNotifyHandler::ScopedOsgNotifyHandler() : _previous(osg::getNotifyHandler())
{
    osg::setNotifyHandler(new OsgConsoleNotifyHandler);
}

ScopedOsgNotifyHandler::~ScopedOsgNotifyHandler() { osg::setNotifyHandler(_previous.get()); }

ScopedNotifyHandler::ScopedNotifyHandler(zop::NotifyHandler* handler) : _previous(zop::getNotifyHandler())
{
    zop::setNotifyHandler(handler);
}

ScopedNotifyHandler::~ScopedNotifyHandler() { zop::setNotifyHandler(_previous); }

} // namespace zopglobe
