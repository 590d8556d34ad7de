#pragma once
// Opens web addresses with the desktop's own opener (xdg-open). The address goes to the
// opener as a single argument of a spawned process, never through a shell, so nothing in
// it can be read as a command.

#include "platform/services.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace hop {

// The argument vector of the opener for one address: the program, then the address.
std::vector<std::string> openerArguments(const std::string& program, std::string_view url);

class StoreOpener final : public WebOpener {
public:
    // `warn` receives a line when the opener cannot be started.
    explicit StoreOpener(std::function<void(const std::string&)> warn,
                         std::string program = "xdg-open");
    ~StoreOpener() override;
    StoreOpener(const StoreOpener&) = delete;
    StoreOpener& operator=(const StoreOpener&) = delete;

    void open(std::string_view url) override;
    void waitForOpeners(); // blocks until every opener started so far has exited

private:
    void reapFinished();

    std::function<void(const std::string&)> warn_;
    std::string program_;
    std::vector<pid_t> running_;
};

} // namespace hop
