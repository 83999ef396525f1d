// Messages of the configuration plug-in. zopcommon's notify stream is one
// buffer for the whole process; reads may run on several threads, so the
// plug-in writes each message whole under one lock instead of letting two
// reads fill the same buffer at once.
#ifndef ZOP_CONFIGMESSAGES_H
#define ZOP_CONFIGMESSAGES_H 1

#include <zop/Notify.h>

#include <mutex>
#include <ostream>
#include <string>

namespace zop {

inline std::mutex& configMessageMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Writes `prefix` and `text` at `severity`, ended by std::endl (which
// delivers the message), when that severity is enabled.
inline void writeConfigMessage(NotifySeverity severity, const char* prefix, const std::string& text)
{
    if (!isNotifyEnabled(severity)) return;
    std::lock_guard<std::mutex> lock(configMessageMutex());
    notify(severity) << prefix << text << std::endl;
}

inline void reportConfigError(const std::string& text) { writeConfigMessage(NOTIFY_ERROR, "[zop]* ", text); }
inline void reportConfigDebug(const std::string& text) { writeConfigMessage(NOTIFY_DEBUG, "[zop]  ", text); }

} // namespace zop

#endif
