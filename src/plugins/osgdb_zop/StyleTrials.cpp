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
        if (trial.outcome.success) call(trial);
    } catch (...) {
        // Out of memory: the read fails where the run would have, on the
        // reading thread.
        trial.thrown = std::current_exception();
    }
}

namespace {

// What the calls of one sample found, written by the script below as
// records "KIND NAME,LINE,LENGTH:TEXT": D a defined function, U one that is
// not, F a call that threw (the script line it threw on, 0 when not known,
// and the description of what was thrown).
struct CallRecord {
    char kind;
    std::string function;
    unsigned line;
    std::string text;
};

std::vector<CallRecord> parseRecords(const std::string& text)
{
    std::vector<CallRecord> records;
    size_t at = 0;
    while (at < text.size()) {
        CallRecord record{text[at], std::string(), 0, std::string()};
        const size_t comma = text.find(',', at + 1);
        if (comma == std::string::npos) break;
        record.function = text.substr(at + 1, comma - at - 1);
        size_t next = comma + 1;
        auto number = [&](char end, size_t& value) {
            value = 0;
            while (next < text.size() && text[next] >= '0' && text[next] <= '9' && value < 100000000u)
                value = value * 10 + static_cast<size_t>(text[next++] - '0');
            return next < text.size() && text[next++] == end;
        };
        size_t line = 0, length = 0;
        if (!number(',', line) || !number(':', length) || length > text.size() - next) break;
        record.line = static_cast<unsigned>(line);
        record.text = text.substr(next, length);
        at = next + length;
        records.push_back(std::move(record));
    }
    return records;
}

// The script that asks which of `asked` are functions (when `asked` is not
// empty) and then calls each of `called` that is one as a layer's selector
// does (its
// result made text too), on the feature the run binds; a call that throws
// keeps what it threw for kDescribeScript. What it found so far (__zopF),
// and the function it is calling (__zopC), stay in globals, for a run a
// limit stops. Kept short: it is compiled for every style.
std::string callScript(const std::vector<std::string>& asked, const std::vector<std::string>& called)
{
    std::string code = "__zopF='';__zopT=[];__zopC='';";
    for (const std::string& function : asked)
        code += "__zopF+=(typeof " + function + "=='function'?'D':'U')+'" + function + ",0,0:';";
    for (const std::string& function : called)
        code += "__zopC='" + function + "';if(typeof " + function + "=='function')try{String(" + function +
                "())}catch(e){__zopT.push(['" + function + "',e])}";
    code += "__zopC='';__zopT.length+__zopF";
    return code;
}

// The same calls with nothing caught: what nearly every style needs, and
// several times quicker to compile than a try statement for each call.
std::string quickCallScript(const std::vector<std::string>& asked, const std::vector<std::string>& called)
{
    std::string code = "__zopC='';__zopF=''";
    for (const std::string& function : asked)
        code += "+(typeof " + function + "=='function'?'D':'U')+'" + function + ",0,0:'";
    code += ';';
    for (const std::string& function : called)
        code += "typeof " + function + "=='function'&&(__zopC='" + function + "',String(" + function + "()));";
    code += "__zopC='';'0'+__zopF";
    return code;
}

// Our engine's texts for a run its time or memory limit stopped.
bool stoppedByLimit(const std::string& message)
{
    return message.compare(0, 20, "Script ran too long:") == 0 || message.compare(0, 15, "Script stopped:") == 0;
}

// Describes what the calls threw, as the engine describes a thrown value
// (an Error's own or inherited plain "name" and "message", a primitive's
// text), with the script line of the innermost frame of the style's own
// script ("script" is the name the engine compiles every text under; the
// frames of the calling script, a program, are named "global").
const char* const kDescribeScript =
    "(function(){function plain(o,k){for(;o!==null&&o!==undefined;o=Object.getPrototypeOf(o)){"
    "var p=Object.getOwnPropertyDescriptor(o,k);if(p){var v=p.value,t=typeof v;"
    "return t==='string'||t==='number'||t==='boolean'?String(v):undefined;}}return undefined;}"
    "function text(e){var t=typeof e;if(e===null||t==='undefined'||t==='string'||t==='number'||t==='boolean')"
    "return String(e);if(!(e instanceof Error))return 'a thrown value that is not an Error';"
    "var n=plain(e,'name'),m=plain(e,'message');if(n===undefined)n='Error';if(m===undefined)m='';"
    "return m===''?n:n===''?m:n+': '+m;}"
    "function line(e){try{if(e instanceof Error){var r=/at (\\S+) \\(script:(\\d+)\\)/g,f,s=String(e.stack);"
    "while((f=r.exec(s))!==null)if(f[1]!=='global')return f[2];}}catch(x){}return 0;}"
    "for(var i=0;i<__zopT.length;i++){var f=__zopT[i][0],e=__zopT[i][1],t;"
    "try{t=String(text(e));}catch(x){t='a thrown value that is not an Error';}"
    "__zopF+='F'+f+','+line(e)+','+t.length+':'+t;}})();__zopF";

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
    if (trial.functions.empty()) return;
    // One run per sample (most styles have one): the calls are what a style
    // costs beyond its compile, so they go together.
    std::map<std::string, std::vector<std::string>> bySample;
    for (const Call& call : trial.calls) bySample[call.sample].push_back(call.function);
    if (bySample.empty()) bySample[std::string()];
    bool asked = false;
    for (const auto& sample : bySample) {
        const osg::ref_ptr<osgEarth::Features::Feature> feature = sampleFeature(sample.first);
        std::vector<std::string> called;
        for (const std::string& function : sample.second)
            if (!asked || trial.outcome.defined.count(function)) called.push_back(function);
        const std::vector<std::string>& ask = asked ? std::vector<std::string>() : trial.functions;
        ScriptResult result = trial.engine->run(quickCallScript(ask, called), feature.get(), nullptr);
        // Something threw: the calls again, each caught on its own.
        if (!result.success() && !stoppedByLimit(result.message()))
            result = trial.engine->run(callScript(ask, called), feature.get(), nullptr);
        std::string found = result.asString();
        std::string calling;
        if (result.success() && !found.empty() && found[0] != '0') {
            // Something threw: described apart, the common case compiles
            // less.
            ScriptResult described = trial.engine->run(kDescribeScript, nullptr, nullptr);
            found = described.success() ? described.asString() : std::string();
        } else if (result.success()) {
            found.erase(0, 1);
        } else {
            // Stopped (a limit, or a throw no try caught): what was found
            // before, and the call it stopped in.
            ScriptResult left = trial.engine->run("__zopF+'\\n'+__zopC", nullptr, nullptr);
            const std::string text = left.success() ? left.asString() : std::string();
            const size_t cut = text.rfind('\n');
            found = text.substr(0, cut == std::string::npos ? 0 : cut);
            if (cut != std::string::npos) calling = text.substr(cut + 1);
        }
        for (CallRecord& record : parseRecords(found)) {
            if (record.kind == 'D') trial.outcome.defined.insert(record.function);
            if (record.kind != 'F') continue;
            // No frame of the style's script left (a value that is no Error,
            // a tail call into the styling library): the function's line.
            if (record.line == 0) record.line = definitionLine(trial.outcome.script, record.function);
            trial.outcome.faults.push_back({{record.function, sample.first}, std::move(record.text), record.line});
        }
        asked = true;
        if (!result.success()) {
            if (!calling.empty())
                trial.outcome.faults.push_back(
                    {{calling, sample.first}, result.message(), definitionLine(trial.outcome.script, calling)});
            // It took the whole limit, or left the heap unusable: the other
            // samples are not tried after it.
            break;
        }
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
