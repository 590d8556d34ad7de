/*
 * Turns a text script into events sorted by frame and plays them into the engine. Parsing stops at
 * the first bad line with an exception naming it. InputPlayer walks the sorted list once with a
 * cursor, so beforeFrame must be called once before each frame, with frame numbers that never go
 * down.
 */
#include "app/input_script.h"

#include "app/replay.h"
#include "app/text_words.h"
#include "engine/console.h"
#include "engine/engine.h"
#include "engine/file_read.h"

#include <algorithm>
#include <stdexcept>

namespace hop {

std::vector<InputEvent> parseInputScript(const std::string& text, const std::string& fileName) {
    std::vector<InputEvent> events;
    int number = 0;
    for (std::size_t begin = 0; begin < text.size();) {
        // A last line with no newline ends at the text's size; begin then passes the size and the
        // loop stops.
        const std::size_t end = std::min(text.find('\n', begin), text.size());
        std::string line = text.substr(begin, end - begin);
        begin = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        auto fail = [&](const std::string& what) {
            throw std::invalid_argument(
                fileName + ": line " + std::to_string(number) + ": " + what +
                " (expected 'FRAME tap', 'FRAME key NAME' or 'FRAME press OBJECT')");
        };
        std::size_t at = 0;
        const std::string frameText = nextWord(line, at);
        const std::string verb = nextWord(line, at);
        // The argument runs to the end of the line, so a name may hold spaces: "12 press Play
        // Button" gives "Play Button". Blanks after the name stay part of it.
        const std::size_t rest = line.find_first_not_of(kBlanks, at);
        const std::string argument = rest == std::string::npos ? "" : line.substr(rest);
        long long frame = 0;
        try {
            std::size_t used = 0;
            frame = std::stoll(frameText, &used);
            // stoll stops at the first character it cannot use, so "12x" is caught by the count.
            // This throw is a logic_error too, so the handler below catches it and raises the same
            // message again.
            if (used != frameText.size()) fail("bad frame number \"" + frameText + "\"");
        } catch (const std::logic_error&) {
            fail("bad frame number \"" + frameText + "\"");
        }
        if (frame < 1) fail("frame numbers start at 1");
        if (verb == "tap") {
            if (!argument.empty()) fail("tap takes nothing after it");
            events.push_back({frame, InputEvent::Kind::Tap, {}});
        } else if (verb == "key" || verb == "press") {
            if (argument.empty()) fail(verb + " needs a name");
            events.push_back(
                {frame, verb == "key" ? InputEvent::Kind::Key : InputEvent::Kind::Press, argument});
        } else {
            fail("unknown event \"" + verb + "\"");
        }
    }
    // Stable, so events of one frame keep the order of their lines.
    std::stable_sort(events.begin(), events.end(),
                     [](const InputEvent& a, const InputEvent& b) { return a.frame < b.frame; });
    return events;
}

std::vector<InputEvent> readInputScript(const std::string& path) {
    return parseInputScript(readWholeFile(path), path);
}

InputPlayer::InputPlayer(std::vector<InputEvent> events) : events_(std::move(events)) {}

void InputPlayer::beforeFrame(Engine& engine, long long frame) {
    while (next_ < events_.size() && events_[next_].frame <= frame) {
        const InputEvent& e = events_[next_++];
        // Events of frames already past are dropped, not played late: if the first call is for
        // frame 7, an event at 5 is skipped and one at 7 plays.
        if (e.frame < frame) continue;
        switch (e.kind) {
        case InputEvent::Kind::Tap:
            engine.input().tap();
            break;
        case InputEvent::Kind::Key:
            engine.input().key(e.argument);
            break;
        case InputEvent::Kind::Press: {
            // A script stands for a person's taps: it presses nothing a tap could not. Said
            // here, not in the game's log, which a replay of the game must reproduce.
            std::string fault;
            if (!pressAsTapped(engine, e.argument, fault))
                print(stderr, {"input: frame ", std::to_string(frame), ": ", fault, "\n"});
            break;
        }
        }
    }
}

} // namespace hop
