#include "engine/preference_file.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace hop {

namespace {

void writeAll(int fd, const std::string& text, const std::string& path) {
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

std::string FilePreferences::dataDirectory(const std::string& overrideDir) {
    if (!overrideDir.empty()) return overrideDir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/hoplark";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/hoplark";
    return ".hoplark";
}

FilePreferences::FilePreferences(std::string path, std::function<void(const std::string&)> warn,
                                 bool backgroundWriter)
    : path_(std::move(path)) {
    load(warn);
    if (backgroundWriter) writer_ = std::thread([this] { writerLoop(); });
}

FilePreferences::~FilePreferences() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writer_.joinable()) writer_.join();
    try {
        flush();
    } catch (...) { // a destructor must not throw; the last values were logged by the writer
    }
}

void FilePreferences::load(const std::function<void(const std::string&)>& warn) {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return; // first launch
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::map<std::string, int, std::less<>> loaded;
    bool ok = true;
    try {
        auto j = nlohmann::json::parse(text.str());
        if (!j.is_object()) ok = false;
        for (auto it = j.begin(); ok && it != j.end(); ++it) {
            if (!it->is_number_integer()) {
                ok = false;
                break;
            }
            auto v = it->get<long long>();
            if (v < INT32_MIN || v > INT32_MAX) {
                ok = false;
                break;
            }
            loaded[it.key()] = static_cast<int>(v);
        }
    } catch (const nlohmann::json::exception&) {
        ok = false;
    }
    if (ok) {
        values_ = std::move(loaded);
        return;
    }
    std::string aside = path_ + ".damaged-" + std::to_string(std::time(nullptr));
    std::error_code ec;
    std::filesystem::rename(path_, aside, ec);
    if (warn)
        warn("warning: stored preferences " + path_ + " are damaged; moved aside to " + aside +
             (ec ? " (failed: " + ec.message() + ")" : "") + "; starting with none");
}

int FilePreferences::getInt(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? 0 : it->second;
}

bool FilePreferences::hasKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return values_.count(key) > 0;
}

void FilePreferences::setInt(std::string_view key, int value) {
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it != values_.end() && it->second == value) return;
        values_[std::string(key)] = value;
        dirty_ = true;
    }
    wake_.notify_one();
}

std::map<std::string, int> FilePreferences::values() const {
    std::lock_guard lock(mutex_);
    return {values_.begin(), values_.end()};
}

void FilePreferences::flush() {
    std::map<std::string, int, std::less<>> copy;
    {
        std::lock_guard lock(mutex_);
        if (!dirty_) return;
        copy = values_;
        dirty_ = false;
    }
    writeFile(copy);
}

void FilePreferences::writerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return dirty_ || stopping_; });
        if (stopping_) return;
        // Gather the writes of a short burst into one file.
        wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping_; });
        auto copy = values_;
        dirty_ = false;
        lock.unlock();
        try {
            writeFile(copy);
        } catch (const std::exception&) {
            lock.lock();
            dirty_ = true; // try again at the next change or at exit
            continue;
        }
        lock.lock();
    }
}

void FilePreferences::writeFile(const std::map<std::string, int, std::less<>>& values) {
    std::lock_guard fileLock(fileMutex_);
    std::filesystem::path target(path_);
    std::filesystem::create_directories(target.parent_path().empty() ? "." : target.parent_path());
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : values) j[k] = v;
    std::string text = j.dump(2) + "\n";
    std::string temp = path_ + ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error(temp + ": " + std::strerror(errno));
    try {
        writeAll(fd, text, temp);
        if (::fsync(fd) != 0) throw std::runtime_error(temp + ": " + std::strerror(errno));
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    if (std::rename(temp.c_str(), path_.c_str()) != 0)
        throw std::runtime_error(path_ + ": " + std::strerror(errno));
    syncDirectory(target.parent_path().empty() ? "." : target.parent_path().string());
    std::lock_guard lock(mutex_);
    ++writes_;
}

} // namespace hop
