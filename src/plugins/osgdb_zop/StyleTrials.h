// Trial runs of style scripts on one worker thread, ahead of the layers that
// need their outcome. The reading thread assembles each script and makes its
// engine (the factory goes through osgDB's registry); only the run moves.
#ifndef ZOP_STYLETRIALS_H
#define ZOP_STYLETRIALS_H 1

#include <osg/ref_ptr>
#include <osgEarthFeatures/ScriptEngine>

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace zop {

class StyleTrials {
public:
    StyleTrials() = default;
    // Trials not started are dropped; a running one is waited for (its
    // engine's time limit bounds the wait); the worker is joined.
    ~StyleTrials();

    StyleTrials(const StyleTrials&) = delete;
    StyleTrials& operator=(const StyleTrials&) = delete;

    // Queues one run of `script` on `engine`, an engine of its own. The
    // worker starts with the first trial.
    void add(const std::string& name, const osg::ref_ptr<osgEarth::Features::ScriptEngine>& engine, std::string script);

    // The outcome of `name`'s trial (false when none is held): waits while
    // it runs, and runs it on the calling thread when the worker has not
    // started it. Gives back the script and the run's message; rethrows what
    // the run threw. Engines the worker ran go on the worker.
    bool take(const std::string& name, std::string& script, std::string& message);

private:
    enum class State { Queued, Running, Done };
    struct Trial {
        osg::ref_ptr<osgEarth::Features::ScriptEngine> engine;
        std::string script;
        State state = State::Queued;
        bool success = false;
        std::string message;
        std::exception_ptr thrown;
    };

    static void run(Trial& trial);
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::shared_ptr<Trial>> trials_; // queued, running or done, not taken
    std::deque<std::shared_ptr<Trial>> queue_;             // not started, in the order added
    bool stopping_ = false;
    bool started_ = false;
    std::thread worker_;
};

} // namespace zop

#endif
