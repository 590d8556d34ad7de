/*
 * Sets up a throwaway PostgreSQL cluster in a temporary directory and drives it with the server's
 * own command-line programs. The constructor goes from finding them through initdb to start(), and
 * the first step that fails leaves its reason in whyNot_ and ends the setup. stop() and start()
 * can then take the server down and up on the same data. Tests share one server and keep apart by
 * asking for a fresh database each.
 */
#include "board/postgres_server.h"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace hop::test {

namespace {

std::string findPostgresBin() {
    std::error_code ignored;
    const std::filesystem::path root = "/usr/lib/postgresql";
    std::string found;
    if (!std::filesystem::is_directory(root, ignored)) return found;
    for (const auto& version : std::filesystem::directory_iterator(root, ignored))
        if (std::filesystem::exists(version.path() / "bin" / "initdb", ignored))
            found = (version.path() / "bin").string(); // the newest sorts last
    return found;
}

// PostgreSQL refuses to run as root; as root its programs run as the postgres user.
std::string asServerUser(const std::string& command) {
    // The shell handles a redirection in the command before runuser runs, so as root initdb.log is
    // opened by root, while pg_ctl opens server.log as postgres.
    if (::geteuid() != 0) return command;
    return "runuser -u postgres -- " + command;
}

} // namespace

PostgresServer::PostgresServer() {
    // Names the directory that holds initdb, pg_ctl and createdb. Set but empty, it falls back to
    // the search.
    if (const char* given = std::getenv("HOPLARK_TEST_POSTGRES_BIN")) bin_ = given;
    if (bin_.empty()) bin_ = findPostgresBin();
    if (bin_.empty()) {
        whyNot_ = "PostgreSQL is not installed (Debian package postgresql); the PostgreSQL "
                  "store is not tested";
        return;
    }
    if (::geteuid() == 0 && !::getpwnam("postgres")) {
        whyNot_ = "running as root and there is no postgres user to run PostgreSQL as";
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "hoplark-pg-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        whyNot_ = "cannot make a temporary directory";
        return;
    }
    dir_ = pattern;
    if (::geteuid() == 0) {
        struct passwd* pw = ::getpwnam("postgres");
        // mkdtemp gives the directory to its creator alone, so without this the postgres user
        // could not enter it.
        if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
            whyNot_ = "cannot hand " + dir_ + " to the postgres user";
            return;
        }
    }
    const std::string data = dir_ + "/data";
    // "trust" asks for no password, and hoplark becomes the superuser that the connection strings
    // name. Skipping the sync is fine for data that is thrown away.
    std::string init = asServerUser(bin_ + "/initdb -D " + data +
                                    " -A trust -U hoplark --no-sync >" + dir_ + "/initdb.log 2>&1");
    if (std::system(init.c_str()) != 0) {
        whyNot_ = "initdb failed; see " + dir_ + "/initdb.log";
        return;
    }
    initialised_ = true;
    if (!start()) whyNot_ = "PostgreSQL did not start; see " + dir_ + "/server.log";
}

bool PostgresServer::start() {
    if (!initialised_) return false;
    // A socket in the directory and no TCP port, so parallel test programs never meet.
    std::string start =
        asServerUser(bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/server.log -w -o \"-k " +
                     dir_ + " -c listen_addresses='' -F\" start >/dev/null 2>&1");
    running_ = std::system(start.c_str()) == 0;
    return running_;
}

bool PostgresServer::stop() {
    if (!running_) return false;
    std::string stop =
        asServerUser(bin_ + "/pg_ctl -D " + dir_ + "/data -m fast -w stop >/dev/null 2>&1");
    // A failed stop leaves running_ true, so the destructor tries again.
    running_ = std::system(stop.c_str()) != 0;
    return !running_;
}

PostgresServer::~PostgresServer() {
    if (running_) {
        // An immediate stop skips the shutdown checkpoint, which would only save data that is
        // deleted next.
        std::string stop = asServerUser(bin_ + "/pg_ctl -D " + dir_ +
                                        "/data -m immediate -w stop >/dev/null 2>&1");
        if (std::system(stop.c_str()) != 0) {
            // Nothing more to do: the directory goes anyway.
        }
    }
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

std::string PostgresServer::connection() const {
    // libpq takes a host that starts with a slash as the directory of the server's socket.
    return "host=" + dir_ + " user=hoplark dbname=postgres";
}

std::string PostgresServer::freshDatabase() {
    // Counts up even when createdb fails, so a name is not tried twice: board1, board2 and so on.
    std::string name = "board" + std::to_string(++databases_);
    std::string create = bin_ + "/createdb -h " + dir_ + " -U hoplark " + name;
    // Also the result when the server is not running; callers must check for the empty string.
    if (std::system(create.c_str()) != 0) return {};
    return "host=" + dir_ + " user=hoplark dbname=" + name;
}

PostgresServer& sharedPostgres() {
    // Built on the first call and destroyed at program exit. A test that stops it has to start it
    // again for the others.
    static PostgresServer server;
    return server;
}

} // namespace hop::test
