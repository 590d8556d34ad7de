#pragma once
// Messages for the terminal through C's stdio: libc++'s streams would bring their locales
// into the page's WebAssembly (65 K of code).

#include <cstdio>
#include <initializer_list>
#include <string_view>

namespace hop {

// Writes the parts one after another, bytes as they are.
void print(std::FILE* to, std::initializer_list<std::string_view> parts);

} // namespace hop
