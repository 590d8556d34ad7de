#pragma once
// The address of the app's page in the store, built from the deployment's host and package.

#include <optional>
#include <string>
#include <string_view>

// A dotted Java package name of two or more parts, each a letter followed by letters, digits or
// underscores, and none a reserved word.
bool isJavaPackageName(std::string_view name);

// A host name of dot-separated labels of letters, digits and inner hyphens.
bool isHostName(std::string_view host);

// Everything but the unreserved characters becomes %XX.
std::string percentEncode(std::string_view text);

// https://HOST/store/apps/details?id=PACKAGE, or nothing when either part is malformed.
std::optional<std::string> storePageAddress(std::string_view host, std::string_view package);
