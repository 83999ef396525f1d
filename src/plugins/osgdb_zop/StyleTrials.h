// Trial runs of style scripts on one worker thread, ahead of the layers that
// need their outcome. The reading thread assembles each script and makes its
// engine (the factory goes through osgDB's registry); only the run moves,
// with the questions the layers will have about the script afterwards
// (which style functions it defines), asked of the same engine.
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
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zop {

class StyleTrials {
public:
    StyleTrials() = default;
    // Trials not started are dropped; a running one is waited for (its
    // engine's time limit bounds the wait); the worker is joined.
    ~StyleTrials();

    StyleTrials(const StyleTrials&) = delete;
    StyleTrials& operator=(const StyleTrials&) = delete;

    // Queues one run of `script` on `engine`, an engine of its own, then,
    // when it succeeds, a test of which of `functions` (names) it defines.
    // The worker starts with the first trial.
    void add(const std::string& name, const osg::ref_ptr<osgEarth::Features::ScriptEngine>& engine, std::string script,
             std::vector<std::string> functions = {});

    // What a trial found.
    struct Outcome {
        bool success = false;
        std::string script;            // the script run
        std::string message;           // the run's message
        std::set<std::string> defined; // those of the functions asked about that the script defines
    };

    // The outcome of `name`'s trial (false when none is held): waits while
    // it runs, and runs it on the calling thread when the worker has not
    // started it. Rethrows what the run threw. Engines the worker ran go on
    // the worker.
    bool take(const std::string& name, Outcome& outcome);

private:
    enum class State { Queued, Running, Done };
    struct Trial {
        osg::ref_ptr<osgEarth::Features::ScriptEngine> engine;
        std::vector<std::string> functions;
        State state = State::Queued;
        Outcome outcome;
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
