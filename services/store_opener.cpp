/*
 * Starts the opener program as a child process for an address and keeps its process id until it is
 * known to have exited. Finished children are collected at the next open and in the destructor,
 * without waiting.
 */
#include "services/store_opener.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace hop {

std::vector<std::string> openerArguments(const std::string& program, std::string_view url) {
    return {program, std::string(url)};
}

StoreOpener::StoreOpener(std::function<void(const std::string&)> warn, std::string program)
    : warn_(std::move(warn)), program_(std::move(program)) {}

// Openers still running go on by themselves; the exiting process does not wait for them.
StoreOpener::~StoreOpener() { reapFinished(); }

void StoreOpener::open(std::string_view url) {
    reapFinished();
    std::vector<std::string> arguments = openerArguments(program_, url);
    std::vector<char*> argv;
    // The pointers lead into the strings of arguments, which must stay unchanged until the spawn;
    // a null pointer ends the list.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    int failed = ::posix_spawnp(&child, program_.c_str(), nullptr, nullptr, argv.data(), environ);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    if (failed != 0) {
        if (warn_) warn_("warning: cannot start " + program_ + ": " + std::strerror(failed));
        return;
    }
    running_.push_back(child);
}

void StoreOpener::reapFinished() {
    std::erase_if(running_, [](pid_t child) {
        int status = 0;
        pid_t r = ::waitpid(child, &status, WNOHANG);
        // A result of 0 means still running and stays listed. An error such as no such child drops
        // the entry, while an interrupted call keeps it for the next round.
        return r == child || (r < 0 && errno != EINTR);
    });
}

void StoreOpener::waitForOpeners() {
    for (pid_t child : running_) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    running_.clear();
}

} // namespace hop
