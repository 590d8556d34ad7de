/*
 * Checks a host and a package name, then joins them into a web address. Both checks go through
 * allParts, which cuts the text at its dots and hands each piece to a per-part test, so an empty
 * piece fails either one. storePageAddress refuses bad input before it builds anything, which is
 * what lets the host go in unescaped.
 */
#include "frontend/StorePage.h"

#include <algorithm>
#include <array>

namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// Matched whole and by case: "com.new.app" is refused, while "com.New.app" and "com.news.app"
// pass.
constexpr std::array<std::string_view, 53> javaReservedWords = {
    "abstract", "assert", "boolean",    "break",     "byte",       "case",      "catch",
    "char",     "class",  "const",      "continue",  "default",    "do",        "double",
    "else",     "enum",   "extends",    "final",     "finally",    "float",     "for",
    "goto",     "if",     "implements", "import",    "instanceof", "int",       "interface",
    "long",     "native", "new",        "package",   "private",    "protected", "public",
    "return",   "short",  "static",     "strictfp",  "super",      "switch",    "synchronized",
    "this",     "throw",  "throws",     "transient", "try",        "void",      "volatile",
    "while",    "true",   "false",      "null"};

bool isPackagePart(std::string_view part) {
    if (part.empty() || !isAsciiLetter(part.front())) return false;
    for (char c : part)
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '_') return false;
    return std::find(javaReservedWords.begin(), javaReservedWords.end(), part) ==
           javaReservedWords.end();
}

bool isHostLabel(std::string_view label) {
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != '-') return false;
    return true;
}

// Calls `check` on every dot-separated part; false if any fails. Counts the parts.
template <class Check> bool allParts(std::string_view text, int& count, Check check) {
    count = 0;
    while (true) {
        // "a..b" yields "a", then an empty part that both tests refuse, leaving the count at 2.
        auto dot = text.find('.');
        ++count;
        if (!check(text.substr(0, dot))) return false;
        if (dot == std::string_view::npos) return true;
        text.remove_prefix(dot + 1);
    }
}

} // namespace

bool isJavaPackageName(std::string_view name) {
    int parts = 0;
    // The count is read only after allParts has filled it: "com.example" gives 2, a lone "example"
    // gives 1 and is refused.
    return allParts(name, parts, isPackagePart) && parts >= 2;
}

bool isHostName(std::string_view host) {
    int labels = 0;
    // 253 characters is the DNS limit for a whole name, as 63 is for one label.
    return host.size() <= 253 && allParts(host, labels, isHostLabel);
}

std::string percentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        if (isAsciiLetter(c) || isAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            // Where char is signed, a byte such as 0xE9 is negative and its shift would index
            // before the table; as unsigned it gives %E9.
            auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

std::optional<std::string> storePageAddress(std::string_view host, std::string_view package) {
    if (!isHostName(host) || !isJavaPackageName(package)) return std::nullopt;
    return "https://" + std::string(host) + "/store/apps/details?id=" + percentEncode(package);
}
