// The viewer's entry: configures the common services, reads the frame
// configuration through osgDB and shows what the viewer receives.
#include <zopglobe/ZOPGlobe.h>

#include "CheckReport.h"
#include "CommandLine.h"
#include "ConsoleNotifyHandler.h"
#include "FrameJson.h"
#include "FrameReads.h"
#include "FrameTree.h"
#include "Installation.h"
#include "JsonWriter.h"
#include "ReadErrors.h"
#include "StandardOutput.h"
#include "TerminalText.h"

#include <zop/Notify.h>
#include <zop/Registry.h>

#include <cstring>
#include <exception>
#include <memory>
#include <iostream>
#include <sstream>
#include <string>

namespace zopglobe {

namespace {

enum ExitCode { EXIT_LOADED = 0, EXIT_READ_FAILED = 1, EXIT_USAGE = 2 };

// The record's texts are fixed-size fields; never read past them, even when
// a caller forgot the NUL.
template <size_t N> std::string fieldText(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }

struct App {
    std::string fullName, shortName, applicationId;
};

struct Outcome {
    std::string frame;
    FrameRead read; // the read whose status is reported
    bool loadMap = false;
    // With --load-map: the viewer's state, from the first (full) read.
    FrameRead viewer;
};

void writeJson(std::ostream& out, const App& app, Outcome& outcome)
{
    JsonWriter json(out);
    json.beginObject();
    json.key("frame");
    json.value(outcome.frame);
    json.key("status");
    json.value(statusName(outcome.read.status));
    json.key("app");
    json.beginObject();
    json.key("fullName");
    json.value(app.fullName);
    json.key("shortName");
    json.value(app.shortName);
    json.key("applicationId");
    json.value(app.applicationId);
    json.endObject();
    json.key("result");
    writeResult(json, outcome.read.result.get(), outcome.read.frameInfo.get());
    json.key("viewer");
    if (outcome.loadMap && outcome.viewer.loaded()) {
        json.beginObject();
        json.key("mapNode");
        writeMapNode(json, outcome.viewer.result->mapNode.get());
        json.key("frameInfo");
        writeFrameInfo(json, outcome.viewer.frameInfo.get());
        json.endObject();
    } else {
        json.null();
    }
    json.endObject();
    json.finish();
}

void writeTree(std::ostream& out, const App& app, const CommandLine& line, Outcome& outcome)
{
    std::vector<std::vector<std::string>> head{{"frame", outcome.frame}};
    if (outcome.loadMap)
        head.push_back({"load map", line.mapName + " from " + (line.hasFrom ? line.fromFrame : outcome.frame) +
                                        (line.hidden ? " (hidden)" : "")});
    else if (line.describe)
        head.push_back({"read", "description only"});
    head.push_back({"status", statusName(outcome.read.status)});
    head.push_back({"app", app.fullName + " (" + app.shortName + ")  " + app.applicationId});
    printTable(out, head, "");

    if (const zop::MapFrameResult* result = outcome.read.result.get()) {
        if (outcome.loadMap) out << "\nloaded: description of the frame\n";
        printFrameTree(out, result->mapNode.get(), outcome.read.frameInfo.get(), &result->viewpoints,
                       outcome.loadMap ? "  " : "");
    }
    if (outcome.loadMap && outcome.viewer.loaded()) {
        out << "\nviewer state" << (outcome.read.loaded() ? " after loading " : " (not loaded: ") << line.mapName
            << (outcome.read.loaded() ? "" : ")") << '\n';
        printFrameTree(out, outcome.viewer.result->mapNode.get(), outcome.viewer.frameInfo.get(), nullptr, "  ");
    }
    out.flush();
}

// The viewer holds what it read until the process ends, and so does this
// one: taking a large map node apart only to exit costs about a tenth of the
// whole run. What is kept stays reachable, so leak checkers do not report it;
// the system takes the memory back at exit.
void keepUntilExit(Outcome&& outcome)
{
    static Outcome* kept = nullptr;
    delete kept; // a second run in the same process lets the first one go
    kept = new Outcome(std::move(outcome));
}

// A frame that cannot be read says why, in every mode.
void reportUnreadable(const std::string& program, const FrameRead& read)
{
    std::cerr << program << ": cannot read " << terminalText(read.location) << ": " << terminalText(failureText(read))
              << std::endl;
}

// Once per read, on standard error: how much of a remote atlas came from
// osgEarth's cache (an offline start), and how much of that was out of date.
void reportCacheUse(const std::string& program, const FrameRead& read)
{
    const std::string summary = cacheSummary(read);
    if (!summary.empty()) std::cerr << program << ": " << terminalText(summary) << std::endl;
}

// --check: the full read and the description, with the plug-in's findings.
int runCheck(std::ostream& out, const std::string& program, const CommandLine& line, const std::string& frame)
{
    CheckCollector collector;
    FrameRead read;
    {
        // The document module's own complaints about members it was asked
        // for (on standard error) are what the check reports properly.
        std::ostringstream quiet;
        std::streambuf* previous = std::cerr.rdbuf(quiet.rdbuf());
        try {
            read = readMapFrame(frame, &collector);
            // A frame that cannot be read fails the same way as a description.
            if (read.loaded()) readDescription(frame, &collector);
        } catch (...) {
            std::cerr.rdbuf(previous);
            throw;
        }
        std::cerr.rdbuf(previous);
    }

    reportCacheUse(program, read);
    // The plug-in never saw the frame (no reader took it): the check says why.
    if (!read.loaded() && collector.documents().empty()) {
        collector.documentRead(frame.c_str());
        const bool notHandled = read.status == osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED ||
                                read.message.compare(0, 21, "Could not find plugin") == 0;
        const std::string why =
            "cannot check " + frame + ": " + (notHandled ? notHandledText(frame) : failureText(read));
        collector.report(
            zop::Diagnostic{zop::DiagnosticSeverity::Error, "unreadable", frame.c_str(), 0, 0, "frame", why.c_str()});
    }

    const std::vector<CheckEntry> entries = collector.ordered();
    if (line.json)
        writeCheckJson(out, frame, statusName(read.status), entries, collector.documents());
    else
        writeCheckText(out, frame, entries, collector.documents().size(), line.strict);

    if (!read.loaded()) {
        reportUnreadable(program, read);
        return EXIT_READ_FAILED;
    }
    const CheckCounts counts = countEntries(entries);
    return counts.errors > 0 || (line.strict && counts.warnings > 0) ? EXIT_READ_FAILED : EXIT_LOADED;
}

int run(std::ostream& out, int argc, char** argv, ZOPGlobeConfig& config)
{
    const App app{fieldText(config.fullName), fieldText(config.shortName), fieldText(config.applicationId)};
    const std::string program = app.shortName.empty() ? "tav" : app.shortName;

    CommandLine line;
    std::string error;
    if (!parseCommandLine(argc, argv, line, error)) {
        std::cerr << program << ": " << error << '\n' << usageLine() << std::endl;
        return EXIT_USAGE;
    }
    if (line.help) {
        out << helpText(program);
        return EXIT_LOADED;
    }
    if (line.version) {
        out << (app.fullName.empty() ? program : app.fullName) << ' ' << ZOP_VERSION << std::endl;
        return EXIT_LOADED;
    }

    if (line.hasNotifyLevel) zop::setNotifyLevel(static_cast<zop::NotifySeverity>(line.notifyLevel));
    // With a log file the library's own handler writes it; without one the
    // messages go to standard error for the duration of the run.
    // A check prints what the read found itself: without a log file the
    // messages are not shown as well.
    ConsoleNotifyHandler console;
    DiscardNotifyHandler discard;
    std::unique_ptr<ScopedNotifyHandler> consoleScope;
    if (line.hasLog)
        zop::setLoggingFilename(line.logFile.c_str());
    else
        consoleScope.reset(new ScopedNotifyHandler(line.check ? static_cast<zop::NotifyHandler*>(&discard) : &console));
    if (line.hasServer && !zop::Registry::instance().set_server_url(line.serverUrl.c_str())) {
        std::cerr << program << ": rejected server URL '" << line.serverUrl << "'\n" << usageLine() << std::endl;
        return EXIT_USAGE;
    }

    const std::string folder = libraryFolder();
    addPluginSearchFolder(folder);
    loadShapeFilter(folder);

    Outcome outcome;
    outcome.frame = line.frame.empty() ? exampleAtlas(folder) : line.frame;
    outcome.loadMap = line.loadMap;

    if (line.check) return runCheck(out, program, line, outcome.frame);

    // The plug-in reports what it meets to a collector that only counts the
    // errors: a plain read says in one line that there are some. A read that
    // may not say it (notify level 0) does not count.
    ErrorCount errors;
    ErrorCount* counted = zop::isNotifyEnabled(zop::NOTIFY_ERROR) ? &errors : nullptr;
    if (line.loadMap) {
        // The viewer's state is a full read of FRAME; the map is loaded into it.
        outcome.viewer = readMapFrame(outcome.frame, counted, true);
        if (!outcome.viewer.loaded() || !outcome.viewer.result->mapNode.valid() || !outcome.viewer.frameInfo) {
            outcome.read = std::move(outcome.viewer);
            outcome.viewer = FrameRead();
            if (outcome.read.loaded()) {
                outcome.read.result = nullptr;
                outcome.read.frameInfo.reset();
                outcome.read.status = osgDB::ReaderWriter::ReadResult::ERROR_IN_READING_FILE;
                outcome.read.message = "the read gave no map node to load the map into";
            }
        } else {
            outcome.read = readLoadMap(line.hasFrom ? line.fromFrame : outcome.frame, line.mapName, line.hidden,
                                       outcome.viewer.result->mapNode.get(), outcome.viewer.frameInfo.get());
        }
    } else if (line.describe) {
        outcome.read = readDescription(outcome.frame, counted, true);
    } else {
        outcome.read = readMapFrame(outcome.frame, counted, true);
    }

    if (outcome.viewer.loaded()) reportCacheUse(program, outcome.viewer);
    reportCacheUse(program, outcome.read);

    if (line.json)
        writeJson(out, app, outcome);
    else
        writeTree(out, app, line, outcome);

    const bool loaded = outcome.read.loaded();
    if (!loaded)
        reportUnreadable(program, outcome.read);
    else if (counted)
        writeReadErrors(std::cerr, program, outcome.frame, errors);
    keepUntilExit(std::move(outcome));
    return loaded ? EXIT_LOADED : EXIT_READ_FAILED;
}

} // namespace

} // namespace zopglobe

int zopglobe_main(int argc, char** argv, char** /*envp*/, ZOPGlobeConfig& config)
{
    // Nothing may escape into the launcher.
    try {
        // Standard output carries our document only: the libraries' messages
        // (notifications and plain writes alike) go to standard error.
        zopglobe::StandardOutput output;
        zopglobe::ScopedOsgNotifyHandler osgMessages;
        return zopglobe::run(output.stream(), argc, argv, config);
    } catch (const std::exception& e) {
        std::cerr << "tav: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << "tav: unexpected failure" << std::endl;
    }
    return 1;
}
