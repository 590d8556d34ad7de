#include "engine/durable_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace hop {

namespace {

std::runtime_error fileError(const std::string& path) {
    return std::runtime_error(path + ": " + std::strerror(errno));
}

void writeAll(int fd, const std::string& text, const std::string& path) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw fileError(path);
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// The rename itself is only durable once the directory is flushed too.
void syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void writeFileDurably(const std::string& path, const std::string& text) {
    std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::string dir = parent.empty() ? "." : parent.string();
    std::filesystem::create_directories(dir);
    std::string temp = path + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw fileError(temp);
    try {
        writeAll(fd, text, temp);
        if (::fsync(fd) != 0) throw fileError(temp);
    } catch (...) {
        ::close(fd);
        ::unlink(temp.c_str());
        throw;
    }
    if (::close(fd) != 0) throw fileError(temp);
    if (std::rename(temp.c_str(), path.c_str()) != 0) throw fileError(path);
    syncDirectory(dir);
}

bool moveAside(const std::string& path, std::string& report) {
    std::string aside = path + ".damaged-" + std::to_string(std::time(nullptr));
    std::error_code failed;
    std::filesystem::rename(path, aside, failed);
    if (failed) {
        report = path + " could not be moved aside to " + aside + ": " + failed.message();
        return false;
    }
    report = path + " moved aside to " + aside;
    return true;
}

} // namespace hop
