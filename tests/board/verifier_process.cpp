/*
 * Runs the board binary as a verifier child process and builds throwaway content directories for
 * it. The constructor turns a connection string, content directories and extra options into one
 * argument list and hands it to a ChildProcess, with a check for the output line that means ready;
 * kill and settled then act on that same process and its lines. A ContentCopy holds its temporary
 * directory from construction to destruction, so it should outlive a verifier that was given its
 * path.
 */
#include "board/verifier_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace hop::test {

namespace {

std::string temporaryDirectory(const char* name) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
    // mkdtemp overwrites the X's in place, hence the writable string; an empty result tells the
    // caller that it failed.
    if (!::mkdtemp(pattern.data())) return {};
    return pattern;
}

} // namespace

VerifierProcess::VerifierProcess(const std::string& connection,
                                 const std::vector<std::string>& contentDirs,
                                 std::vector<std::string> options)
    : process_("verifier") {
    const char* binary = std::getenv("HOPLARK_BOARD_BINARY");
    if (!binary) {
        ADD_FAILURE() << "HOPLARK_BOARD_BINARY is not set (ctest sets it)";
        return;
    }
    std::vector<std::string> args = {binary, "verifier", "--postgres", connection};
    for (const std::string& content : contentDirs) {
        args.push_back("--content");
        args.push_back(content);
    }
    args.insert(args.end(), options.begin(), options.end());
    process_.showOnFailure({"error"});
    // It says so once it has told the database which contents it holds.
    process_.start(args, [](const std::string& line) {
        return line.rfind("hoplark-board verifier: ", 0) == 0;
    });
}

VerifierProcess::~VerifierProcess() = default;

void VerifierProcess::kill() { process_.kill(); }

std::vector<std::string> VerifierProcess::settled() const {
    return process_.lines("verifier: job ");
}

ContentCopy::ContentCopy() {
    dir_ = temporaryDirectory("hoplark-content");
    if (dir_.empty()) {
        ADD_FAILURE() << "cannot make a temporary directory";
        return;
    }
    namespace fs = std::filesystem;
    const fs::path source = HOPLARK_SOURCE_DIR;
    fs::copy(source / "scenes", fs::path(dir_) / "scenes", fs::copy_options::recursive);
    fs::copy(source / "settings", fs::path(dir_) / "settings", fs::copy_options::recursive);
    // The assets are linked, not copied. remove_all in the destructor deletes the link and leaves
    // the checkout's files alone.
    fs::create_directory_symlink(source / "assets", fs::path(dir_) / "assets");
    // A template of its own name, unused: a copy of one the game has.
    std::ifstream in(source / "scenes" / "templates" / "Part_Stas.json");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::string name = "\"Part_Stas\"";
    if (std::size_t at = text.find(name); at != std::string::npos)
        text.replace(at, name.size(), "\"DeployMark\"");
    std::ofstream(fs::path(dir_) / "scenes" / "templates" / "DeployMark.json") << text;
}

ContentCopy::~ContentCopy() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

} // namespace hop::test
