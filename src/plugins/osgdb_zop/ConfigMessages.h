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
#include <vector>

namespace zop {

// A message kept back: a read that does work ahead (styles read and
// assembled before their layers) writes that work's messages when it
// reaches the point they belong to.
struct HeldConfigMessage {
    NotifySeverity severity;
    const char* prefix;
    std::string text;
};

// Where this thread's messages go instead of the stream, when set.
inline std::vector<HeldConfigMessage>*& heldConfigMessages()
{
    thread_local std::vector<HeldConfigMessage>* held = nullptr;
    return held;
}

// Keeps this thread's messages in `into` for its lifetime.
class HoldConfigMessages {
public:
    explicit HoldConfigMessages(std::vector<HeldConfigMessage>& into) : previous_(heldConfigMessages())
    {
        heldConfigMessages() = &into;
    }
    ~HoldConfigMessages() { heldConfigMessages() = previous_; }
    HoldConfigMessages(const HoldConfigMessages&) = delete;
    HoldConfigMessages& operator=(const HoldConfigMessages&) = delete;

private:
    std::vector<HeldConfigMessage>* previous_;
};

inline std::mutex& configMessageMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Writes `prefix` and `text` at `severity`, ended by std::endl (which
// delivers the message), when that severity is enabled.
inline void writeConfigMessage(NotifySeverity severity, const char* prefix, const std::string& text)
{
    if (std::vector<HeldConfigMessage>* held = heldConfigMessages()) {
        held->push_back({severity, prefix, text});
        return;
    }
    if (!isNotifyEnabled(severity)) return;
    std::lock_guard<std::mutex> lock(configMessageMutex());
    notify(severity) << prefix << text << std::endl;
}

inline void reportConfigError(const std::string& text) { writeConfigMessage(NOTIFY_ERROR, "[zop]* ", text); }
inline void reportConfigDebug(const std::string& text) { writeConfigMessage(NOTIFY_DEBUG, "[zop]  ", text); }

} // namespace zop

#endif
