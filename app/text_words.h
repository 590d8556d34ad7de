#pragma once
// A line's words split at blanks as `>>` into a string splits them, without a stream: libc++'s
// streams would bring their locales into the page.

#include <algorithm>
#include <cstddef>
#include <string>

namespace hop {

inline constexpr const char* kBlanks = " \t\n\v\f\r";

// The word at the first non-blank from `at`, or "" when only blanks are left; `at` moves past it.
inline std::string nextWord(const std::string& text, std::size_t& at) {
    const std::size_t begin = text.find_first_not_of(kBlanks, at);
    if (begin == std::string::npos) {
        at = text.size();
        return "";
    }
    at = std::min(text.find_first_of(kBlanks, begin), text.size());
    return text.substr(begin, at - begin);
}

} // namespace hop
