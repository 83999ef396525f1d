#include "StyleTrials.h"

#include "StyleSamples.h"

#include <algorithm>
#include <map>
#include <system_error>
#include <utility>

namespace zop {

StyleTrials::~StyleTrials()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
}

void StyleTrials::add(const std::string& name, const osg::ref_ptr<osgEarth::Features::ScriptEngine>& engine,
                      std::string script, std::vector<std::string> functions, std::vector<Call> calls)
{
    std::shared_ptr<Trial> trial = std::make_shared<Trial>();
    trial->engine = engine;
    trial->outcome.script = std::move(script);
    trial->functions = std::move(functions);
    trial->calls = std::move(calls);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        trials_[name] = trial;
        queue_.push_back(trial);
        if (!started_) {
            started_ = true;
            try {
                worker_ = std::thread(&StyleTrials::work, this);
            } catch (const std::system_error&) {
                // No thread: every trial runs when its layer asks for it.
            }
        }
    }
    changed_.notify_all();
}

bool StyleTrials::take(const std::string& name, Outcome& outcome)
{
    std::shared_ptr<Trial> trial;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        auto found = trials_.find(name);
        if (found == trials_.end()) return false;
        trial = std::move(found->second);
        trials_.erase(found);
        if (trial->state == State::Queued) {
            // Not started: running it here is sooner than waiting for the
            // worker to reach it. The worker skips it.
            trial->state = State::Running;
            lock.unlock();
            run(*trial);
            trial->engine = nullptr;
        } else {
            changed_.wait(lock, [&] { return trial->state == State::Done; });
        }
    }
    if (trial->thrown) std::rethrow_exception(trial->thrown);
    outcome = std::move(trial->outcome);
    return true;
}

void StyleTrials::run(Trial& trial)
{
    try {
        const osgEarth::Features::ScriptResult result = trial.engine->run(trial.outcome.script, nullptr, nullptr);
        trial.outcome.success = result.success();
        trial.outcome.message = result.message();
        if (!trial.outcome.success) return;
        for (const std::string& function : trial.functions) {
            osgEarth::Features::ScriptResult type = trial.engine->run("typeof " + function, nullptr, nullptr);
            if (type.success() && type.asString() == "function") trial.outcome.defined.insert(function);
        }
        call(trial);
    } catch (...) {
        // Out of memory: the read fails where the run would have, on the
        // reading thread.
        trial.thrown = std::current_exception();
    }
}

namespace {

// Our engine's texts for a run its time or memory limit stopped.
bool stoppedByLimit(const std::string& message)
{
    return message.compare(0, 20, "Script ran too long:") == 0 || message.compare(0, 15, "Script stopped:") == 0;
}

// The script line of `function NAME(` in `script` (0 when there is none).
unsigned definitionLine(const std::string& script, const std::string& name)
{
    const std::string word = "function " + name;
    for (size_t at = script.find(word); at != std::string::npos; at = script.find(word, at + 1)) {
        size_t next = at + word.size();
        while (next < script.size() && (script[next] == ' ' || script[next] == '\t')) ++next;
        if (next < script.size() && script[next] == '(')
            return 1 + static_cast<unsigned>(std::count(script.begin(), script.begin() + at, '\n'));
    }
    return 0;
}

} // namespace

void StyleTrials::call(Trial& trial)
{
    using osgEarth::Features::ScriptResult;
    std::map<std::string, osg::ref_ptr<osgEarth::Features::Feature>> samples;
    for (const Call& call : trial.calls) {
        if (!trial.outcome.defined.count(call.function)) continue;
        osg::ref_ptr<osgEarth::Features::Feature>& feature = samples[call.sample];
        if (!feature.valid()) feature = sampleFeature(call.sample);
        // The selector's call as the viewer makes it (its result turned into
        // text too). When it throws, the script line of the innermost frame
        // of the style's script is kept aside ("script" is the name the
        // engine compiles every text under; the frames of this call itself
        // are left out), and the engine describes what was thrown as for
        // any other run.
        const std::string probe =
            "(function __zopStyleCall(){__zopStyleFaultLine='0';try{String(" + call.function +
            "());return '';}catch(e){try{if(e instanceof Error){var r=/at (\\S+) \\(script:(\\d+)\\)/g,f,"
            "s=String(e.stack);while((f=r.exec(s))!==null)if(f[1]!=='__zopStyleCall'&&f[1]!=='global'){"
            "__zopStyleFaultLine=f[2];break;}}}catch(x){}throw e;}})()";
        const ScriptResult result = trial.engine->run(probe, feature.get(), nullptr);
        if (result.success()) continue;
        Fault fault{call, result.message(), 0};
        if (stoppedByLimit(fault.message)) {
            // It took the whole limit: the other calls are not tried after it.
            fault.line = definitionLine(trial.outcome.script, call.function);
            trial.outcome.faults.push_back(std::move(fault));
            break;
        }
        ScriptResult line = trial.engine->run("__zopStyleFaultLine", nullptr, nullptr);
        if (line.success())
            for (char c : line.asString())
                if (c >= '0' && c <= '9' && fault.line < 100000000u) fault.line = fault.line * 10 + unsigned(c - '0');
        // No frame of the style's script left (a value that is no Error, or
        // a tail call into the styling library): the function's own line.
        if (fault.line == 0) fault.line = definitionLine(trial.outcome.script, call.function);
        trial.outcome.faults.push_back(std::move(fault));
    }
}

void StyleTrials::work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        std::shared_ptr<Trial> trial = std::move(queue_.front());
        queue_.pop_front();
        if (trial->state != State::Queued) continue; // taken and run by its layer
        trial->state = State::Running;
        lock.unlock();
        run(*trial);
        // The engine goes here, with its heap: nothing asks it anything
        // after its run, and its teardown is work the layers need not wait
        // for.
        trial->engine = nullptr;
        lock.lock();
        trial->state = State::Done;
        changed_.notify_all();
    }
}

} // namespace zop
