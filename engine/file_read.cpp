/*
 * Turns a path into the file's bytes: opens it, looks at what was opened, checks its size, then
 * reads to the end. readFileIfPresent does the work and separates a missing file from other
 * failures; the two functions after it only change how those outcomes reach the caller.
 */
#include "engine/file_read.h"

#include "engine/descriptor.h"
#include "engine/load_error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hop {

namespace {

std::string kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

} // namespace

std::optional<std::string> readFileIfPresent(const std::string& path, std::size_t maxBytes) {
    // open would report an empty path as ENOENT, making a caller's mistake look like a file that
    // is not there.
    if (path.empty()) throw LoadError("an empty file name");
    // Non-blocking, so that opening a pipe with no writer returns at once and is refused.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        // ENOENT also covers a missing directory on the way, so that counts as absent too.
        if (errno == ENOENT) return std::nullopt;
        throw LoadError(path + ": cannot open the file: " + std::strerror(errno));
    }
    struct stat status {};
    // Asks the open descriptor, not the path, so the file checked is the one read even if the name
    // is replaced meanwhile.
    if (::fstat(fd.get(), &status) != 0)
        throw LoadError(path + ": cannot read the file: " + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        throw LoadError(path + ": cannot read the file: " + kindOf(status.st_mode) +
                        ", not a regular file");
    auto tooLarge = [&] {
        return LoadError(path + ": cannot read the file: larger than " + std::to_string(maxBytes) +
                         " bytes");
    };
    if (static_cast<unsigned long long>(status.st_size) > maxBytes) throw tooLarge();
    std::string text;
    text.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw LoadError(path + ": cannot read the file: " + std::strerror(errno));
        if (n == 0) break;
        // The file may grow while it is read.
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) throw tooLarge();
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// An empty file still comes back as an empty string, not as nothing.
std::optional<std::string> readFileIfReadable(const std::string& path, std::size_t maxBytes) {
    try {
        return readFileIfPresent(path, maxBytes);
    } catch (const LoadError&) {
        return std::nullopt;
    }
}

std::string readWholeFile(const std::string& path, std::size_t maxBytes) {
    auto text = readFileIfPresent(path, maxBytes);
    // ENOENT is named outright because it is the one cause of an empty result, and errno may have
    // changed since.
    if (!text) throw LoadError(path + ": cannot open the file: " + std::strerror(ENOENT));
    return std::move(*text);
}

} // namespace hop
