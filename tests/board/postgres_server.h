#pragma once
// A throwaway PostgreSQL server for tests: initdb in a temporary directory, listening only on
// a socket in that directory. Debian's postgresql package provides the programs; without it
// the tests that need one are skipped, saying so.

#include <string>

namespace hop::test {

class PostgresServer {
public:
    PostgresServer(); // starts one, or notes why it could not
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    bool running() const { return running_; }
    const std::string& whyNot() const { return whyNot_; }
    std::string connection() const; // a libpq connection string

    // A new, empty database for one test.
    std::string freshDatabase();

    // Stops the server as an operator would (every connection dropped), and starts it again
    // on the same data; false when pg_ctl fails.
    bool stop();
    bool start();

private:
    std::string bin_, dir_, whyNot_;
    bool running_ = false;
    bool initialised_ = false;
    int databases_ = 0;
};

// One server for the whole test program, started on first use.
PostgresServer& sharedPostgres();

} // namespace hop::test
