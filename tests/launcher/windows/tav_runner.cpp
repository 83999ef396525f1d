// Starts tav.exe (beside this program) with an exact command-line tail taken
// from TAV_RUNNER_TAIL, waits for it and prints its full 32-bit exit code,
// which a unix exit status under wine would cut to 8 bits.
//
// Output: "path=<program path used as first argument>" and "exit=<signed code>".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main()
{
    char self[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    std::string program(self, length);
    program = program.substr(0, program.find_last_of("\\/") + 1) + "tav.exe";

    std::string commandLine = "\"" + program + "\"";
    if (const char* tail = std::getenv("TAV_RUNNER_TAIL")) commandLine += std::string(" ") + tail;

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::printf("error=%lu\n", GetLastError());
        return 3;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    std::printf("path=%s\nexit=%ld\n", program.c_str(), static_cast<long>(static_cast<LONG>(code)));
    return 0;
}
