#include "engine/preference_file.h"

#include "engine/durable_file.h"
#include "engine/file_read.h"
#include "engine/json_read.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace hop {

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
    if (backgroundWriter && kWriterThreadAvailable)
        writer_ = std::thread([this] { writerLoop(); });
    else
        writeEachChange_ = backgroundWriter;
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
    // Only a missing file is a first launch; one that cannot be read throws and is never
    // written over.
    std::optional<std::string> text = readFileIfPresent(path_);
    if (!text) return;
    std::map<std::string, int, std::less<>> loaded;
    std::string fault;
    try {
        Json j = parseJson(*text, path_);
        JsonPlace root(path_, "");
        root.requireObject(j);
        for (auto it = j.begin(); it != j.end(); ++it) {
            auto v = exactInteger(it.value());
            if (!v || *v < INT32_MIN || *v > INT32_MAX)
                (root / it.key())
                    .fail("expected an integer of 32 bits, found " + excerpt(it.value()));
            loaded[it.key()] = static_cast<int>(*v);
        }
    } catch (const LoadError& e) {
        fault = e.what();
    }
    if (fault.empty()) {
        values_ = std::move(loaded);
        return;
    }
    std::string report;
    // When the damaged file cannot be moved aside, it is not written over either.
    if (!moveAside(path_, report)) keepOffDisk_ = true;
    if (warn)
        warn("warning: stored preferences are damaged (" + fault + "): " + report +
             "; starting with none");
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
    if (writeEachChange_)
        writeNow();
    else
        wake_.notify_one();
}

void FilePreferences::writeNow() {
    try {
        flush();
    } catch (const std::exception&) {
        std::lock_guard lock(mutex_);
        dirty_ = true; // as the writer thread does: again at the next change or at exit
    }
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
    if (keepOffDisk_) return;
    nlohmann::json j = nlohmann::json::object();
    for (const auto& [k, v] : values) j[k] = v;
    writeFileDurably(path_, j.dump(2) + "\n");
    std::lock_guard lock(mutex_);
    ++writes_;
}

} // namespace hop
