#pragma once
// A program a test runs as a process of its own, with its output in a file of a temporary
// directory (never a pipe nobody drains). Stopped, and its directory removed, with the object.

#include <functional>
#include <string>
#include <vector>

namespace hop::test {

class ChildProcess {
public:
    // `name` names the temporary directory and the test's messages.
    explicit ChildProcess(std::string name);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Runs `args` (the program first) and waits, up to a minute (a sanitizer build starts
    // slowly), for a line of its output that `ready` takes; that line, or empty when the
    // program ended or never said it, and then the test has failed.
    std::string start(std::vector<std::string> args,
                      const std::function<bool(const std::string&)>& ready);

    bool running() const { return pid_ > 0; }
    int pid() const { return pid_; }
    const std::string& dir() const { return dir_; }
    // SIGTERM, and the test fails unless the program ends cleanly.
    void stop();
    // kill -9, as a machine that goes away.
    void kill();
    // The lines it has printed that start with `start`.
    std::vector<std::string> lines(const std::string& start) const;
    // Printed to the test's output when the test has failed, for the lines starting so.
    void showOnFailure(std::vector<std::string> starts) { shown_ = std::move(starts); }

private:
    std::string name_;
    std::string dir_;
    std::string output_;
    std::vector<std::string> shown_;
    int pid_ = -1;
};

// A shell command run to its end: what it printed (stderr too) and its exit code, or -1 when
// it did not exit.
struct CommandResult {
    std::string output;
    int exitCode = -1;
};
CommandResult runCommand(const std::string& command);

} // namespace hop::test
