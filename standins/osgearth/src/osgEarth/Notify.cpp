/*
 * Decides which messages are shown and where they go. The threshold is one atomic number, read
 * from the environment on first use and replaceable later by setNotifyLevel. notify compares a
 * message's severity with it and returns either a real console stream or one that discards its
 * input, so callers can write without checking.
 */
#include <osgEarth/Notify>
#include <osgEarth/StringUtils>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>

namespace
{
    // Swallows everything written to it.
    struct NullStreamBuffer : public std::streambuf
    {
        // Anything but end-of-file counts as success, so the stream never enters a failed state.
        int overflow(int c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };

    struct NullStream : public std::ostream
    {
        NullStream() : std::ostream(&_buffer) { }
        NullStreamBuffer _buffer;
    };

    osg::NotifySeverity levelFromEnvironment()
    {
        const char* env = ::getenv("OSGEARTH_NOTIFY_LEVEL");
        if (!env)
            env = ::getenv("OSGEARTHNOTIFYLEVEL");
        if (!env)
            return osg::NOTICE;

        // Case and surrounding blanks don't matter: " WARN " is read as "warn". Unknown text ends
        // at NOTICE, like an unset variable.
        const std::string level = osgEarth::toLower(osgEarth::trim(env));
        if (level == "always")
            return osg::ALWAYS;
        if (level == "fatal")
            return osg::FATAL;
        if (level == "warn")
            return osg::WARN;
        if (level == "notice")
            return osg::NOTICE;
        if (level == "debug_info")
            return osg::DEBUG_INFO;
        if (level == "debug_fp")
            return osg::DEBUG_FP;
        if (level == "debug")
            return osg::DEBUG_INFO;
        if (level == "info")
            return osg::INFO;
        return osg::NOTICE;
    }

    std::atomic<int>& level()
    {
        // Initialized once, even with several threads calling; changing the environment afterwards
        // has no effect.
        static std::atomic<int> s_level(static_cast<int>(levelFromEnvironment()));
        return s_level;
    }

    std::ostream& nullStream()
    {
        static NullStream s_null;
        return s_null;
    }
}

namespace osgEarth
{
    void setNotifyLevel(osg::NotifySeverity severity)
    {
        level() = static_cast<int>(severity);
    }

    osg::NotifySeverity getNotifyLevel()
    {
        return static_cast<osg::NotifySeverity>(level().load());
    }

    bool isNotifyEnabled(osg::NotifySeverity severity)
    {
        // Lower numbers are more severe: with the level at NOTICE (3), WARN (2) passes and INFO
        // (4) does not.
        return static_cast<int>(severity) <= level().load();
    }

    std::ostream& notify(const osg::NotifySeverity severity)
    {
        if (!osgEarth::isNotifyEnabled(severity))
            return nullStream();
        std::ostream& out = severity <= osg::WARN ? std::cerr : std::cout;
        // The precision stays set on the shared console stream after the message.
        out.precision(8);
        return out;
    }
}
