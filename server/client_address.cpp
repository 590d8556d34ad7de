/*
 * Turns address text into bytes and works out which address a request counts as coming from.
 * parseAddress brings both spellings of an IPv4 address to one form, so addresses and ranges can
 * be compared bit by bit. clientAddress starts at the connection's peer and steps back through the
 * forwarded entries for as long as the address it stands on is trusted. Nothing here keeps state
 * between calls.
 */
#include "server/client_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace hop {

namespace {

struct Address {
    bool v6 = false;
    unsigned char bytes[16] = {};
};

std::optional<Address> parseAddress(const std::string& text) {
    Address a;
    if (::inet_pton(AF_INET, text.c_str(), a.bytes) == 1) return a;
    if (::inet_pton(AF_INET6, text.c_str(), a.bytes) != 1) return std::nullopt;
    // An IPv4 client on an IPv6 socket is the same client as on an IPv4 one.
    static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(a.bytes, mapped, 12) == 0) {
        std::memmove(a.bytes, a.bytes + 12, 4);
        std::memset(a.bytes + 4, 0, 12);
    } else
        a.v6 = true;
    return a;
}

std::string text(const Address& a) {
    char out[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(a.v6 ? AF_INET6 : AF_INET, a.bytes, out, sizeof out);
    return out;
}

bool inRange(const Address& a, const AddressRange& r) {
    if (a.v6 != r.v6) return false;
    const int whole = r.bits / 8, rest = r.bits % 8;
    if (std::memcmp(a.bytes, r.bytes, static_cast<std::size_t>(whole)) != 0) return false;
    // This return also keeps a /128 from reading bytes[16], one past the end.
    if (rest == 0) return true;
    const unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (a.bytes[whole] & mask) == (r.bytes[whole] & mask);
}

bool trustedAddress(const Address& a, const std::vector<AddressRange>& trusted) {
    for (const AddressRange& r : trusted)
        if (inRange(a, r)) return true;
    return false;
}

std::string trim(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

} // namespace

std::optional<AddressRange> parseAddressRange(const std::string& text) {
    const std::size_t slash = text.find('/');
    std::optional<Address> a = parseAddress(text.substr(0, slash));
    if (!a) return std::nullopt;
    AddressRange r;
    r.v6 = a->v6;
    std::memcpy(r.bytes, a->bytes, sizeof r.bytes);
    const int most = a->v6 ? 128 : 32;
    r.bits = most;
    if (slash != std::string::npos) {
        const std::string bits = text.substr(slash + 1);
        // Three digits at most keep std::stoi from overflowing, and a sign or a space is refused.
        if (bits.empty() || bits.size() > 3 ||
            bits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        r.bits = std::stoi(bits);
        if (r.bits > most) return std::nullopt;
    }
    return r;
}

bool inRanges(const std::string& address, const std::vector<AddressRange>& ranges) {
    std::optional<Address> a = parseAddress(address);
    return a && trustedAddress(*a, ranges);
}

std::string clientAddress(const std::string& peer, const std::vector<std::string>& forwarded,
                          const std::vector<AddressRange>& trusted) {
    std::optional<Address> hop = parseAddress(peer);
    if (!hop || !trustedAddress(*hop, trusted)) return peer;
    std::vector<std::string> entries;
    for (const std::string& value : forwarded)
        for (std::size_t at = 0; at <= value.size();) {
            // Without a further comma the entry runs to the end of the value, and `at` then passes
            // size() and ends the loop. "a," gives "a" and an empty entry.
            const std::size_t comma = std::min(value.find(',', at), value.size());
            entries.push_back(trim(value.substr(at, comma - at)));
            at = comma + 1;
        }
    std::string client = text(*hop);
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        std::optional<Address> a = parseAddress(*it);
        if (!a) break;
        client = text(*a);
        if (!trustedAddress(*a, trusted)) break;
    }
    return client;
}

} // namespace hop
