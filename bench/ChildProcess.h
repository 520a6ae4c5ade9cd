#pragma once

// Programs the benchmarks run as processes of their own: started with their output put away,
// stopped, or run to their end with the wall and CPU time they took, and the median of runs.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vantrel::bench {

struct Measure {
    double wall = 0; // seconds
    double cpu = 0;  // seconds, user and system, of the process
};

// Starts args[0] with args; its standard output goes nowhere, its standard error to errFile.
inline int Spawn(const std::vector<std::string>& args, const std::string& errFile = "/dev/null") {
    // What this process printed and has not written yet would be written again by the child
    // (reopening its standard output flushes the copy it inherited).
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen(errFile.c_str(), "w", stderr);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        std::_Exit(127);
    }
    return pid;
}

inline void Stop(int pid) {
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}

// Runs to its end; wall and CPU of the child.
inline Measure RunToEnd(const std::vector<std::string>& args, int& status,
                        const std::string& errFile = "/dev/null") {
    Measure m;
    const auto t0 = std::chrono::steady_clock::now();
    const int pid = Spawn(args, errFile);
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    m.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
            1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    return m;
}

// The run with the median wall time.
inline Measure Median(std::vector<Measure> v) {
    std::sort(v.begin(), v.end(),
              [](const Measure& a, const Measure& b) { return a.wall < b.wall; });
    return v[v.size() / 2];
}

} // namespace vantrel::bench
