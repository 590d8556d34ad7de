#pragma once
// Holds back what libraries write to standard error while probing for devices (ALSA,
// OpenAL Soft, Wayland each print a line per backend they fail to open); the game says
// what matters in one line of its own.

namespace hop::desktop {

class QuietStandardError {
public:
    QuietStandardError();
    ~QuietStandardError();
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

} // namespace hop::desktop
