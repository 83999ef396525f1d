#ifndef ZOP_NOTIFY_H
#define ZOP_NOTIFY_H 1

#include <zop/Export.h>

#include <cstdint>
#include <ostream>

namespace zop {

// Smaller values are more severe. A message is enabled when its severity is
// less than or equal to the notify level (a plain signed comparison, so any
// int32_t value is accepted as a level or a severity).
enum NotifySeverity : int32_t {
    NOTIFY_ERROR = 1,
    NOTIFY_WARN = 2,
    NOTIFY_INFO = 3, // the default level
    NOTIFY_NOTICE = 4,
    NOTIFY_DEBUG = 5
};

// Receives every complete message. The library never deletes a handler: the
// one who installs it owns it and must uninstall it before destroying it.
// There is deliberately no virtual destructor (the class layout is shared
// with the application); destroy handlers through their own type.
class ZOPCOMMON_EXPORT NotifyHandler {
public:
    NotifyHandler();
    NotifyHandler(const NotifyHandler&);
    NotifyHandler& operator=(const NotifyHandler&);

    // message: NUL-terminated, valid only during the call.
    virtual void notify(NotifySeverity severity, const char* message) = 0;

protected:
    ~NotifyHandler() = default;
};

// Usage: if (isNotifyEnabled(s)) notify(s) << ... << std::endl;
// The flush (std::endl or std::flush) delivers everything written since the
// previous delivery to the handler, under the latest enabled severity.
// Disabled severities get a shared stream that discards everything.
ZOPCOMMON_EXPORT std::ostream& notify(NotifySeverity severity);
ZOPCOMMON_EXPORT bool isNotifyEnabled(NotifySeverity severity);
ZOPCOMMON_EXPORT void setNotifyLevel(NotifySeverity level);
ZOPCOMMON_EXPORT NotifySeverity getNotifyLevel();
// Makes sure the notification state exists; reads no environment or file.
ZOPCOMMON_EXPORT bool initNotifyLevel();
// Null is allowed: messages are then discarded. The previous handler is
// neither told nor deleted.
ZOPCOMMON_EXPORT void setNotifyHandler(NotifyHandler* handler);
// Initially the library's own handler, which writes to the log file.
ZOPCOMMON_EXPORT NotifyHandler* getNotifyHandler();

// Longest logging file name kept; longer names are cut to this many
// characters.
constexpr int kMaxLoggingFilename = 512;

// Names the log file of the library's handler. Nothing is opened here: the
// file is opened (and truncated) when a message arrives while it is closed,
// and once open it stays open, so later names are not used. A null name
// counts as the empty name.
ZOPCOMMON_EXPORT void setLoggingFilename(const char* filename);

} // namespace zop

#endif
