#pragma once
// Stored preferences in one JSON file in the user's data directory. Reads and writes go to
// memory; a writer puts changes on disk within a second (the keys named write-through at once),
// through a temporary file that is flushed and renamed over the old one, so a crash leaves the old
// file or the new, never a damaged one. A damaged file found at start is moved aside and the game
// starts empty. Several instances on one data directory are kept apart by DataDirectory, not here.

#include "platform/services.h"

#include "engine/durable_file.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace hop {

// A single-threaded WebAssembly build has no threads to start.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool kWriterThreadAvailable = false;
#else
inline constexpr bool kWriterThreadAvailable = true;
#endif

// Keys other than the known ones are kept only up to these bounds, so the file the game
// writes stays small and always one it reads back.
constexpr std::size_t kMaxUnknownPreferenceKeys = 64;
constexpr std::size_t kMaxPreferenceKeyBytes = 64;

struct PreferenceRules {
    std::vector<std::string> known; // kept whatever the bounds on the others
    // A change of one of these is on disk (or has failed, see lastFault) when setInt returns.
    std::vector<std::string> writeThrough;
};

class FilePreferences final : public Preferences {
public:
    // `warn` receives one line when a damaged file is moved aside, or when keys beyond the
    // bounds are dropped. A file that is there but cannot be read (no permission, not a
    // regular file) throws LoadError naming it. Where no thread can be started, a
    // background writer is replaced by writing each change at once.
    FilePreferences(std::string path, std::function<void(const std::string&)> warn,
                    bool backgroundWriter = true, PreferenceRules rules = {});
    ~FilePreferences() override; // flushes

    int getInt(std::string_view key) const override;
    void setInt(std::string_view key, int value) override;
    bool hasKey(std::string_view key) const override;

    void flush(); // writes now if anything changed; returns once it is on disk
    std::map<std::string, int> values() const;
    const std::string& path() const { return path_; }
    unsigned writes() const { return writes_; } // files written so far
    // Why the last write failed, or empty once a write has succeeded. A failed write is
    // tried again within a second, and at every change.
    std::string lastFault() const;

    // The data directory: DIR, or $XDG_DATA_HOME/hoplark, or ~/.local/share/hoplark.
    static std::string dataDirectory(const std::string& overrideDir);

private:
    void load(const std::function<void(const std::string&)>& warn);
    void writerLoop();
    void writeFile(const std::map<std::string, int, std::less<>>& values);
    void writeNow();
    bool admits(std::string_view key, std::size_t unknownKept) const;
    bool isKnown(std::string_view key) const;
    bool isWriteThrough(std::string_view key) const;

    std::string path_;
    PreferenceRules rules_;
    std::function<void(const std::string&)> warn_;
    DirectoryIdentity directory_; // the data directory as it was at start
    mutable std::mutex mutex_;
    std::mutex fileMutex_; // one writer of the file at a time
    std::condition_variable wake_;
    std::map<std::string, int, std::less<>> values_;
    bool dirty_ = false;
    bool stopping_ = false;
    bool keepOffDisk_ = false;
    bool warnedRefusedKey_ = false;
    std::string fault_;
    bool writeEachChange_ = false;    // the single-threaded form of the background writer
    std::atomic<unsigned> writes_{0}; // counted on the writer thread, read on the main one
    std::thread writer_;
};

} // namespace hop
