// Helpers shared by the reader suites: a scripted configuration source, a
// recording message handler and a compact text form of Config trees.
#ifndef ZOP_TESTS_READSTESTSUPPORT_H
#define ZOP_TESTS_READSTESTSUPPORT_H 1

#include <osgEarth/Config>
#include <zop/Notify.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zoptest {

// "key=value{child,child}" with children in order; values longer than
// `valueLimit` are shown by their length only (style scripts).
inline std::string describe(const osgEarth::Config& conf, size_t valueLimit = 80)
{
    std::string text = conf.key();
    if (!conf.value().empty()) {
        text += "=";
        text += conf.value().size() > valueLimit ? "<" + std::to_string(conf.value().size()) + " chars>" : conf.value();
    }
    if (!conf.children().empty()) {
        text += "{";
        bool first = true;
        for (const osgEarth::Config& child : conf.children()) {
            if (!first) text += ",";
            text += describe(child, valueLimit);
            first = false;
        }
        text += "}";
    }
    return text;
}

// Records every delivered message while installed; restores the previous
// handler and level afterwards (the notification state is process-wide).
class MessageCapture : public zop::NotifyHandler {
public:
    explicit MessageCapture(zop::NotifySeverity level = zop::NOTIFY_DEBUG)
        : previous_(zop::getNotifyHandler()), previousLevel_(zop::getNotifyLevel())
    {
        zop::setNotifyHandler(this);
        zop::setNotifyLevel(level);
    }
    ~MessageCapture()
    {
        zop::setNotifyHandler(previous_);
        zop::setNotifyLevel(previousLevel_);
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    void notify(zop::NotifySeverity severity, const char* message) override
    {
        messages.emplace_back(static_cast<int>(severity), message);
    }

    std::vector<std::pair<int, std::string>> messages;

private:
    zop::NotifyHandler* previous_;
    zop::NotifySeverity previousLevel_;
};

} // namespace zoptest

#endif
