/*
 * Turns argv into a CommandLine in two passes. A loop reads the arguments from left to right and
 * stores what each one says; the checks on combinations follow once the loop is done, so the order
 * of the options does not matter to them. The first problem ends the parse with false and its text
 * in `error`, and `out` may be partly filled by then. An option added to the loop has to be added
 * by hand to the usage line and the help text too.
 */
#include "CommandLine.h"

#include <zop/ServerUrl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace zopglobe {

namespace {

// Takes a whole decimal number that fits an int and leaves `out` alone on failure. A sign or
// leading blanks pass, as strtol allows them; "5x" fails because `end` stops at the x.
bool parseInt(const std::string& text, int& out)
{
    // strtol would read an empty text as 0 with `end` on the terminator, which the test below
    // would accept.
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an old value would refuse
    // a good number.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    // Where long is wider than int, 3000000000 converts without an error and only the comparison
    // with INT_MAX refuses it.
    if (errno != 0 || *end != '\0' || value < INT_MIN || value > INT_MAX) return false;
    out = static_cast<int>(value);
    return true;
}

// A text written as scheme://host... must have a host the server URL syntax
// can read; otherwise the registry would read the scheme itself as a host
// ("https://http:/..."), which is not what the user asked for.
bool schemeHostReadable(const std::string& url, std::string& error)
{
    const std::string::size_type colon = url.find("://");
    if (colon == std::string::npos || colon == 0 || colon > zop::kServerUrlMaxScheme ||
        url.find_first_of(":\n") < colon)
        return true; // not written with a scheme: the registry judges it
    const std::string::size_type hostStart = colon + 3;
    const std::string::size_type hostEnd = std::min(url.find_first_of("/?\n", hostStart), url.size());
    const std::string::size_type hostLength = hostEnd - hostStart;
    if (hostLength == 0) {
        error = "the server URL '" + url + "' has no host";
        return false;
    }
    if (hostLength > zop::kServerUrlMaxHost) {
        error = "the server URL's host is longer than " + std::to_string(zop::kServerUrlMaxHost) + " characters";
        return false;
    }
    return true;
}

} // namespace

const char* usageLine()
{
    return "usage: tav [--server URL] [--log FILE] [--notify-level N] [--describe | --load-map NAME "
           "[--from FRAME2] [--hidden] | --check [--strict]] [--json] [--help] [--version] [FRAME]";
}

std::string helpText(const std::string& program)
{
    return "usage: " + program +
           " [OPTIONS] [FRAME]\n"
           "\n"
           "Reads an atlas frame configuration (.zop) the way the viewer does and shows\n"
           "what the viewer receives: maps with their flags and layers, effects, modules\n"
           "and viewpoints.\n"
           "\n"
           "  FRAME               local path or http(s) URL of a .zop document\n"
           "                      (default: the example atlas shipped with tav)\n"
           "  --server URL        the atlas server: documents named by server paths\n"
           "                      are fetched from it\n"
           "  --log FILE          write the configuration messages to FILE\n"
           "                      (default: standard error)\n"
           "  --notify-level N    message level (1 errors, 3 default, 5 debug)\n"
           "  --describe          read only the description of the frame\n"
           "  --load-map NAME     read FRAME as the viewer's state, then load the map\n"
           "                      NAME into it\n"
           "  --from FRAME2       with --load-map: the frame that lists NAME\n"
           "                      (default: FRAME)\n"
           "  --hidden            with --load-map: load the map's layers hidden\n"
           "  --check             report every problem the read meets in the frame and\n"
           "                      the documents it names (FILE:LINE:COLUMN: error: ...)\n"
           "  --strict            with --check: warnings fail the check too\n"
           "  --json              print the result (or the check) as one JSON document\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "Exit status: 0 when the frame was loaded, 1 when the read failed,\n"
           "2 for a usage error. With --check: 0 when the check found no errors\n"
           "(and, with --strict, no warnings), 1 otherwise.\n";
}

bool parseCommandLine(int argc, char** argv, CommandLine& out, std::string& error)
{
    bool optionsEnded = false;
    bool haveFrame = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i] ? argv[i] : "";
        // A lone "-" and an empty argument count as FRAME, and so does everything after "--": `tav
        // -- -x.zop` reads the frame "-x.zop".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (haveFrame) {
                error = "more than one FRAME given: '" + out.frame + "' and '" + arg + "'";
                return false;
            }
            out.frame = arg;
            haveFrame = true;
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }

        std::string name = arg;
        std::string inlineValue;
        bool hasInlineValue = false;
        const std::string::size_type eq = arg.find('=');
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
            hasInlineValue = true;
        }

        // An inline value counts even when it is empty. Otherwise the next argument is taken
        // whatever it looks like, so "--log --json" logs to a file named "--json"; advancing `i`
        // keeps the loop from reading it again.
        auto takeValue = [&](std::string& value) {
            if (hasInlineValue) {
                value = inlineValue;
                return true;
            }
            if (i + 1 >= argc || !argv[i + 1]) {
                error = "option " + name + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto flag = [&](bool& target) {
            if (hasInlineValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            target = true;
            return true;
        };

        bool ok = true;
        if (name == "--server") {
            // The has flag is set even if no value was found; that does no harm, as the test of
            // `ok` after the chain then ends the parse. It tells an empty value from an option not
            // given.
            ok = takeValue(out.serverUrl);
            out.hasServer = true;
        } else if (name == "--log") {
            ok = takeValue(out.logFile);
            out.hasLog = true;
        } else if (name == "--notify-level") {
            std::string text;
            ok = takeValue(text);
            // Testing `ok` first keeps the "needs a value" error from being replaced by the one
            // about integers.
            if (ok && !parseInt(text, out.notifyLevel)) {
                error = "--notify-level needs an integer, not '" + text + "'";
                return false;
            }
            out.hasNotifyLevel = true;
        } else if (name == "--describe") {
            ok = flag(out.describe);
        } else if (name == "--load-map") {
            ok = takeValue(out.mapName);
            out.loadMap = true;
        } else if (name == "--from") {
            ok = takeValue(out.fromFrame);
            out.hasFrom = true;
        } else if (name == "--hidden") {
            ok = flag(out.hidden);
        } else if (name == "--check") {
            ok = flag(out.check);
        } else if (name == "--strict") {
            ok = flag(out.strict);
        } else if (name == "--json") {
            ok = flag(out.json);
        } else if (name == "--help" || name == "-h") {
            ok = flag(out.help);
        } else if (name == "--version") {
            ok = flag(out.version);
        } else {
            error = "unknown option " + name;
            return false;
        }
        if (!ok) return false;
    }

    // Help and version skip the checks below, so `--help --strict` is accepted, but an error met
    // in the loop, such as an unknown option, has already returned.
    if (out.help || out.version) return true;
    // An empty FRAME is a mistake (an unset variable, say), not a request
    // for the example atlas.
    if (haveFrame && out.frame.empty()) {
        error = "FRAME is empty; give the frame's location (without FRAME, tav reads the example atlas)";
        return false;
    }
    if (out.loadMap && out.mapName.empty()) {
        error = "--load-map needs a map name";
        return false;
    }
    if (!out.loadMap && (out.hasFrom || out.hidden)) {
        error = out.hasFrom ? "--from needs --load-map" : "--hidden needs --load-map";
        return false;
    }
    if (out.strict && !out.check) {
        error = "--strict needs --check";
        return false;
    }
    if (out.check && (out.describe || out.loadMap)) {
        error =
            out.describe ? "--check and --describe exclude each other" : "--check and --load-map exclude each other";
        return false;
    }
    if (out.describe && out.loadMap) {
        error = "--describe and --load-map exclude each other";
        return false;
    }
    // `--from` without `--load-map` has returned above, so this concerns only an empty value.
    if (out.hasFrom && out.fromFrame.empty()) {
        error = "--from needs a frame";
        return false;
    }
    if (out.hasServer && !schemeHostReadable(out.serverUrl, error)) return false;
    return true;
}

} // namespace zopglobe
