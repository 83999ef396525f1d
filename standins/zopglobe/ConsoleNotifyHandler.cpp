#include "ConsoleNotifyHandler.h"

#include <cstdio>
#include <cstring>

namespace zopglobe {

void ConsoleNotifyHandler::notify(zop::NotifySeverity, const char* message)
{
    if (!message) return;
    const size_t length = std::strlen(message);
    std::fwrite(message, 1, length, stderr);
    if (length == 0 || message[length - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
}

ScopedNotifyHandler::ScopedNotifyHandler(zop::NotifyHandler* handler) : _previous(zop::getNotifyHandler())
{
    zop::setNotifyHandler(handler);
}

ScopedNotifyHandler::~ScopedNotifyHandler() { zop::setNotifyHandler(_previous); }

} // namespace zopglobe
