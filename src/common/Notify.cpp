#include <zop/Notify.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <streambuf>

namespace zop {

NotifyHandler::NotifyHandler() = default;
NotifyHandler::NotifyHandler(const NotifyHandler&) = default;
NotifyHandler& NotifyHandler::operator=(const NotifyHandler&) = default;

namespace {

// Storage of the logging file name: the longest kept name plus its NUL.
char loggingFilename[kMaxLoggingFilename + 1] = {};

// Writes each message to the log file, followed by one newline.
class StandardNotifyHandler final : public NotifyHandler {
public:
    void notify(NotifySeverity, const char* message) override
    {
        if (!file_.is_open()) {
            // Truncates, like a fresh log; a failed open leaves the stream
            // failed so the message is dropped and the open retried next time.
            file_.open(loggingFilename, std::ios::out | std::ios::trunc);
            if (file_.is_open())
                file_.clear();
            else
                file_.setstate(std::ios::failbit);
        }
        file_ << message << '\n';
        file_.flush();
    }

private:
    std::ofstream file_;
};

// Collects text until a flush, then hands it to the handler in one piece.
struct NotifyStreamBuffer : std::stringbuf {
    NotifyStreamBuffer() : std::stringbuf(std::ios::out) {}

    int sync() override
    {
        sputc('\0');
        if (handler) {
            try {
                handler->notify(severity, pbase());
            } catch (...) {
                // A handler's failure must not reach the writer.
            }
        }
        // Rewind; the storage is reused for the next message.
        seekpos(0, std::ios::out);
        return 0;
    }

    NotifyHandler* handler = nullptr;
    NotifySeverity severity = NOTIFY_INFO;
};

// Discards blocks; single characters are refused, which fails the stream,
// and nobody ever looks at that.
class NullStreamBuffer : public std::streambuf {
protected:
    std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

// An output stream over a buffer of its own.
template <class Buffer> struct OwningStream : std::ostream {
    OwningStream() : std::ostream(nullptr), buffer(new Buffer) { rdbuf(buffer); }
    ~OwningStream() override
    {
        rdbuf(nullptr);
        delete buffer;
    }
    OwningStream(const OwningStream&) = delete;
    OwningStream& operator=(const OwningStream&) = delete;

    Buffer* buffer;
};

using NotifyStream = OwningStream<NotifyStreamBuffer>;
using NullStream = OwningStream<NullStreamBuffer>;

// Never deleted: an application may still log while libraries unload.
StandardNotifyHandler* standardHandler = nullptr;

struct NotifyState {
    NotifyState()
    {
        if (!standardHandler) standardHandler = new StandardNotifyHandler;
        stream.buffer->handler = standardHandler;
    }

    NotifySeverity level = NOTIFY_INFO;
    NotifyStream stream;
};

// Created on first use (at the latest by the initializer below, at load),
// destroyed at unload.
NotifyState& state()
{
    static NotifyState instance;
    return instance;
}

NullStream& nullStream()
{
    static NullStream instance;
    return instance;
}

struct Initializer {
    Initializer()
    {
        state();
        nullStream();
    }
};
const Initializer initializer;

} // namespace

std::ostream& notify(NotifySeverity severity)
{
    NotifyState& s = state();
    if (severity > s.level) return nullStream();
    s.stream.buffer->severity = severity;
    // One writer's failed insertion (an empty stream buffer, a null text)
    // must not silence every later message: the stream is shared.
    if (!s.stream.good()) s.stream.clear();
    return s.stream;
}

bool isNotifyEnabled(NotifySeverity severity) { return severity <= state().level; }

void setNotifyLevel(NotifySeverity level) { state().level = level; }

NotifySeverity getNotifyLevel() { return state().level; }

bool initNotifyLevel()
{
    state();
    return true;
}

void setNotifyHandler(NotifyHandler* handler) { state().stream.buffer->handler = handler; }

NotifyHandler* getNotifyHandler() { return state().stream.buffer->handler; }

void setLoggingFilename(const char* filename)
{
    if (!filename) filename = "";
    // Longer names are cut rather than written past the storage.
    std::size_t length = strnlen(filename, kMaxLoggingFilename);
    std::memcpy(loggingFilename, filename, length);
    loggingFilename[length] = '\0';
}

} // namespace zop
