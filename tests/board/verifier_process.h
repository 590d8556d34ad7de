#pragma once
// A `hoplark-board verifier` process for a test, as on a machine of its own: it takes runs
// from the PostgreSQL queue, with the content of a directory. Stopped with the object.
// And a copy of this checkout's content that differs by its version alone.

#include "board/child_process.h"

#include <string>
#include <vector>

namespace hop::test {

class VerifierProcess {
public:
    VerifierProcess(const std::string& connection, const std::vector<std::string>& contentDirs,
                    std::vector<std::string> options = {});
    ~VerifierProcess();
    VerifierProcess(const VerifierProcess&) = delete;
    VerifierProcess& operator=(const VerifierProcess&) = delete;

    bool started() const { return process_.running(); }
    int pid() const { return process_.pid(); }
    // kill -9, as a machine that goes away; its verify workers end with their input.
    void kill();
    // The "verifier: job ..." lines: one for each run it settled.
    std::vector<std::string> settled() const;

private:
    ChildProcess process_;
};

// This checkout's scenes, settings and assets in a temporary directory, with one more scene
// file that no scene names: the game plays the same, its content version differs.
class ContentCopy {
public:
    ContentCopy();
    ~ContentCopy();
    ContentCopy(const ContentCopy&) = delete;
    ContentCopy& operator=(const ContentCopy&) = delete;
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

} // namespace hop::test
