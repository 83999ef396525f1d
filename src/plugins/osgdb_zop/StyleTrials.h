// Trial runs of style scripts on one worker thread, ahead of the layers that
// need their outcome. The reading thread assembles each script and makes its
// engine (the factory goes through osgDB's registry); only the run moves,
// with the questions the layers will have about the script afterwards
// (which style functions it defines), asked of the same engine, and a run of
// each such function as the viewer runs it, on a sample feature.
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

    // A style function to call after the run, as a layer's selector calls
    // it, on the first feature of a local GeoJSON file (`sample`; empty: a
    // feature without attributes).
    struct Call {
        std::string function;
        std::string sample;
    };

    // Queues one run of `script` on `engine`, an engine of its own, then,
    // when it succeeds, a test of which of `functions` (names) it defines,
    // then each of `calls` whose function it defines. The worker starts with
    // the first trial.
    void add(const std::string& name, const osg::ref_ptr<osgEarth::Features::ScriptEngine>& engine, std::string script,
             std::vector<std::string> functions = {}, std::vector<Call> calls = {});

    // A call that threw: the engine's text of what was thrown (or of the
    // limit that stopped it), and the script line the innermost frame of the
    // style's script stood on, else that of the function's definition (0
    // when not known).
    struct Fault {
        Call call;
        std::string message;
        unsigned line = 0;
    };

    // What a trial found.
    struct Outcome {
        bool success = false;
        std::string script;            // the script run
        std::string message;           // the run's message
        std::set<std::string> defined; // those of the functions asked about that the script defines
        std::vector<Fault> faults;     // the calls that threw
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
        std::vector<Call> calls;
        State state = State::Queued;
        Outcome outcome;
        std::exception_ptr thrown;
    };

    static void run(Trial& trial);
    static void call(Trial& trial);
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
