/*
 * Keeps integer preferences in a map in memory and mirrors the map to one JSON file. The
 * constructor loads the file; from then on reads are answered from the map, and a change sets
 * dirty_ and either wakes the writer thread or is written at once by the caller. Both ways copy
 * the map under mutex_, release it and hand the copy to writeFile, where fileMutex_ lets one
 * writer in at a time. writeFile takes mutex_ while it holds fileMutex_, so code that holds mutex_
 * must not call flush or writeFile.
 */
#include "engine/preference_file.h"

#include "engine/durable_file.h"
#include "engine/file_read.h"
#include "engine/json_read.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace hop {

// The first source that is set wins, and a variable set to nothing counts as unset. With no
// override, no XDG_DATA_HOME and HOME=/home/u the result is /home/u/.local/share/hoplark.
std::string FilePreferences::dataDirectory(const std::string& overrideDir) {
    if (!overrideDir.empty()) return overrideDir;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::string(xdg) + "/hoplark";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/hoplark";
    // A relative path, so this last resort depends on the working directory.
    return ".hoplark";
}

FilePreferences::FilePreferences(std::string path, std::function<void(const std::string&)> warn,
                                 bool backgroundWriter, PreferenceRules rules)
    : path_(std::move(path)), rules_(std::move(rules)), warn_(std::move(warn)) {
    directory_ = directoryOf(path_);
    // Runs before the writer thread exists, which is why load can fill values_ and keepOffDisk_
    // without taking mutex_.
    load(warn_);
    // With backgroundWriter false neither branch arranges a write, so ordinary changes wait in
    // memory for flush or the destructor; write-through keys still go out at once.
    if (backgroundWriter && kWriterThreadAvailable)
        writer_ = std::thread([this] { writerLoop(); });
    else
        writeEachChange_ = backgroundWriter;
}

FilePreferences::~FilePreferences() {
    {
        // Set under the mutex so that the writer cannot test its condition, miss the flag and then
        // go to sleep.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Join before the flush below: the writer leaves as soon as it sees stopping_, even with
    // changes pending, and that flush stores them.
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
    // Entries gather here first, so a fault halfway through the file leaves values_ empty rather
    // than half filled.
    std::map<std::string, int, std::less<>> loaded;
    std::size_t unknownKept = 0, dropped = 0;
    std::string fault;
    try {
        Json j = parseJson(*text, path_);
        JsonPlace root(path_, "");
        root.requireObject(j);
        for (auto it = j.begin(); it != j.end(); ++it) {
            // One bad value condemns the whole file: 2147483648, one above the largest int, is a
            // fault just as a text or a fraction is.
            auto v = exactInteger(it.value());
            if (!v || *v < INT32_MIN || *v > INT32_MAX)
                (root / it.key())
                    .fail("expected an integer of 32 bits, found " + excerpt(it.value()));
            if (!admits(it.key(), unknownKept)) {
                ++dropped;
                continue;
            }
            if (!isKnown(it.key())) ++unknownKept;
            loaded[it.key()] = static_cast<int>(*v);
        }
    } catch (const LoadError& e) {
        fault = e.what();
    }
    if (fault.empty()) {
        values_ = std::move(loaded);
        if (dropped > 0 && warn)
            warn("warning: " + path_ + ": " + std::to_string(dropped) +
                 " unknown preference keys dropped (more than " +
                 std::to_string(kMaxUnknownPreferenceKeys) + ", or names longer than " +
                 std::to_string(kMaxPreferenceKeyBytes) + " bytes)");
        return;
    }
    // keepOffDisk_ makes writeFile return early, so for the rest of the run changes live in memory
    // only.
    std::string report;
    // When the damaged file cannot be moved aside, it is not written over either.
    if (!moveAside(path_, report)) keepOffDisk_ = true;
    if (warn)
        warn("warning: stored preferences are damaged (" + fault + "): " + report +
             "; starting with none");
}

bool FilePreferences::isKnown(std::string_view key) const {
    return std::find(rules_.known.begin(), rules_.known.end(), key) != rules_.known.end();
}

// unknownKept is the count before this key is added: with 63 unknown keys kept one more fits, with
// 64 it is refused. A name of 64 bytes passes, one of 65 does not.
bool FilePreferences::admits(std::string_view key, std::size_t unknownKept) const {
    return isKnown(key) ||
           (key.size() <= kMaxPreferenceKeyBytes && unknownKept < kMaxUnknownPreferenceKeys);
}

// A missing key reads as 0; hasKey tells that apart from a stored 0.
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
    bool refused = false;
    {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        // Setting the value already held causes no write and wakes nobody.
        if (it != values_.end() && it->second == value) return;
        // Only a new key can be refused; one already in the map can be changed whatever the bounds
        // say.
        if (it == values_.end()) {
            std::size_t unknown = 0;
            for (const auto& [k, v] : values_) unknown += isKnown(k) ? 0 : 1;
            refused = !admits(key, unknown);
        }
        if (!refused) {
            values_[std::string(key)] = value;
            dirty_ = true;
        }
    }
    // Only the first refused key is reported, so a game that sets it every frame does not flood
    // the log.
    if (refused) {
        if (warn_ && !warnedRefusedKey_)
            warn_("warning: " + path_ + ": the preference \"" + std::string(key.substr(0, 80)) +
                  "\" is not kept: too many keys, or too long a name");
        warnedRefusedKey_ = true;
        return;
    }
    // Outside the locked block, because writeNow goes through flush, which locks mutex_ again.
    if (writeEachChange_ || isWriteThrough(key))
        writeNow();
    else
        wake_.notify_one();
}

bool FilePreferences::isWriteThrough(std::string_view key) const {
    return std::find(rules_.writeThrough.begin(), rules_.writeThrough.end(), key) !=
           rules_.writeThrough.end();
}

// A failed write is tried once more at once: a moment's shortage of space or a directory
// being cleaned up should not lose a value.
void FilePreferences::writeNow() {
    // flush sets dirty_ again when it fails, so the second pass still finds something to write.
    // After two failures the exception stops here, and the caller can learn of it through
    // lastFault.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            flush();
            return;
        } catch (const std::exception&) {
            std::lock_guard lock(mutex_);
            dirty_ = true; // as the writer thread does: again soon, at the next change or at exit
        }
    }
}

std::string FilePreferences::lastFault() const {
    std::lock_guard lock(mutex_);
    return fault_;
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
        // Cleared before the write, not after it: a setInt that arrives while the file is being
        // written sets it again and is not forgotten.
        dirty_ = false;
    }
    try {
        writeFile(copy);
    } catch (...) {
        std::lock_guard lock(mutex_);
        dirty_ = true; // still to be written
        throw;
    }
}

void FilePreferences::writerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return dirty_ || stopping_; });
        // Pending changes are left to the destructor's flush.
        if (stopping_) return;
        // Gather the writes of a short burst into one file; after a failed write, wait a
        // second before the next try.
        auto pause = fault_.empty() ? std::chrono::milliseconds(100) : std::chrono::seconds(1);
        // Only stopping_ ends this pause early; a further setInt wakes the thread but it goes back
        // to waiting, so three changes within 100 ms make one file.
        wake_.wait_for(lock, pause, [this] { return stopping_; });
        if (!dirty_) continue; // written through meanwhile
        auto copy = values_;
        dirty_ = false;
        // writeFile locks mutex_ itself, and readers should not have to wait for the disk.
        lock.unlock();
        try {
            writeFile(copy);
        } catch (const std::exception&) {
            lock.lock();
            dirty_ = true;
            // dirty_ is true, so the first wait passes at once and the pause, now a second long
            // because fault_ is set, spaces out the tries.
            continue;
        }
        lock.lock();
    }
}

void FilePreferences::writeFile(const std::map<std::string, int, std::less<>>& values) {
    std::lock_guard fileLock(fileMutex_);
    if (keepOffDisk_) return;
    nlohmann::json j = emptyObject();
    for (const auto& [k, v] : values) j[k] = v;
    try {
        // Keys that are not UTF-8 are written escaped rather than refused.
        writeFileDurably(path_,
                         j.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n",
                         &directory_);
    } catch (const std::exception& e) {
        // Only the first failure of a row is logged; the next success clears fault_, and a later
        // failure is then logged again.
        std::lock_guard lock(mutex_);
        if (fault_.empty() && warn_)
            warn_(std::string("warning: preferences not stored: ") + e.what());
        fault_ = e.what();
        throw;
    }
    std::lock_guard lock(mutex_);
    fault_.clear();
    ++writes_;
}

} // namespace hop
