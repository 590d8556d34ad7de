#pragma once
// Scripted input for headless runs: one event a line, "FRAME tap", "FRAME key NAME" or
// "FRAME press OBJECT-NAME"; '#' starts a comment line.

#include <string>
#include <vector>

namespace hop {

class Engine;

struct InputEvent {
    long long frame;
    enum class Kind { Tap, Key, Press } kind;
    std::string argument;
};

// Throws std::invalid_argument naming the file and line of a bad line.
std::vector<InputEvent> parseInputScript(const std::string& text, const std::string& fileName);
// Throws LoadError when the file cannot be read (see engine/file_read.h).
std::vector<InputEvent> readInputScript(const std::string& path);

// Feeds the events of one frame to the engine, before that frame runs.
class InputPlayer {
public:
    explicit InputPlayer(std::vector<InputEvent> events);
    void beforeFrame(Engine& engine, long long frame);

private:
    std::vector<InputEvent> events_;
    std::size_t next_ = 0;
};

} // namespace hop
