// The store opener of the browser build: a web address opens in a new tab of the page's own
// browser, with no handle back to the game's page (noopener). Takes the place of the
// desktop's process-spawning opener, which a page cannot use.
#include "services/store_opener.h"

#include <emscripten.h>

namespace hop {

namespace {

// Returns 0 when there is no browser window (under node). With noopener the browser tells
// nothing more: window.open returns null whether or not the tab opened.
EM_JS(int, openInNewTab, (const char* url), {
    if (typeof window == 'undefined') return 0;
    window.open(UTF8ToString(url), '_blank', 'noopener,noreferrer');
    return 1;
});

} // namespace

std::vector<std::string> openerArguments(const std::string& program, std::string_view url) {
    return {program, std::string(url)};
}

StoreOpener::StoreOpener(std::function<void(const std::string&)> warn, std::string program)
    : warn_(std::move(warn)), program_(std::move(program)) {}

StoreOpener::~StoreOpener() = default;

void StoreOpener::open(std::string_view url) {
    std::string address(url);
    if (!openInNewTab(address.c_str()) && warn_)
        warn_("warning: no browser window to open " + address + " in");
}

void StoreOpener::reapFinished() {}

void StoreOpener::waitForOpeners() {}

} // namespace hop
