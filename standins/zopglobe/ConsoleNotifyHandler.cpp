#include "ConsoleNotifyHandler.h"

#include "TerminalText.h"

#include <cstdio>
#include <string>

namespace zopglobe {

void ConsoleNotifyHandler::notify(zop::NotifySeverity, const char* message)
{
    if (!message) return;
    // Messages quote document strings: only their line breaks reach the terminal.
    const std::string text = terminalText(message, true);
    std::fwrite(text.data(), 1, text.size(), stderr);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

ScopedNotifyHandler::ScopedNotifyHandler(zop::NotifyHandler* handler) : _previous(zop::getNotifyHandler())
{
    zop::setNotifyHandler(handler);
}

ScopedNotifyHandler::~ScopedNotifyHandler() { zop::setNotifyHandler(_previous); }

} // namespace zopglobe
