/*
 * Starts a child with exactly the given arguments and environment, waits for it, then reads back
 * the files its output went to. The result is filled in stage by stage, so an early return leaves
 * the later fields at their defaults.
 */
#include "ProcessRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iterator>

extern char** environ;

namespace {

// Builds the null-terminated array that posix_spawn expects. The pointers borrow from texts, which
// must outlive the result unchanged.
std::vector<char*> pointers(const std::vector<std::string>& texts)
{
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (const std::string& text : texts) result.push_back(const_cast<char*>(text.c_str()));
    result.push_back(nullptr);
    return result;
}

} // namespace

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> environmentWithout(const std::vector<std::string>& names)
{
    std::vector<std::string> result;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool drop = false;
        // Comparing with the '=' included keeps longer names: "PATH" drops "PATH=/bin" but not
        // "PATHEXT=.EXE".
        for (const std::string& name : names) drop = drop || entry.compare(0, name.size() + 1, name + "=") == 0;
        if (!drop) result.push_back(entry);
    }
    return result;
}

ProcessResult runProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         const std::string& outputStem)
{
    ProcessResult result;
    if (argv.empty()) return result;
    const std::string outPath = outputStem + ".out";
    const std::string errPath = outputStem + ".err";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    std::vector<char*> args = pointers(argv);
    std::vector<char*> env = pointers(environment);
    pid_t pid = 0;
    // argv[0] is also the path to run, as posix_spawn does not search PATH.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    result.started = true;

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        // A signal may interrupt the wait, which is then repeated.
        if (errno != EINTR) return result;
    }
    result.exited = WIFEXITED(status);
    if (result.exited) result.exitStatus = WEXITSTATUS(status);
    // Read only after the wait, when the child itself has finished writing.
    result.out = readFile(outPath);
    result.err = readFile(errPath);
    return result;
}
