/*
 * Gives the process one scratch directory, made on the first call and reused after it, and writes
 * files afresh. The path in `made` marks the directory as existing and tells the exit handler what
 * to delete.
 */
#include "fuzz_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace hop::fuzz {

namespace {

std::string made;

void removeScratch() {
    std::error_code ignored;
    if (!made.empty()) std::filesystem::remove_all(made, ignored);
}

} // namespace

const std::string& scratchDirectory() {
    if (made.empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "hoplark-fuzz-XXXXXX").string();
        // mkdtemp fills in the X's in place, so `pattern` holds the real path afterwards.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make " + pattern);
        made = pattern;
        std::atexit(removeScratch);
    }
    return made;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored); // a link to a real file stays untouched
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Flushing here brings out a failed open or write while it can still be thrown.
    if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

} // namespace hop::fuzz
