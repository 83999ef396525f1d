#include "StyleTrials.h"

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
                      std::string script, std::vector<std::string> functions)
{
    std::shared_ptr<Trial> trial = std::make_shared<Trial>();
    trial->engine = engine;
    trial->outcome.script = std::move(script);
    trial->functions = std::move(functions);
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
    } catch (...) {
        // Out of memory: the read fails where the run would have, on the
        // reading thread.
        trial.thrown = std::current_exception();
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
