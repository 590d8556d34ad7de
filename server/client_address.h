#pragma once
// Where a request comes from when the board stands behind proxies: the address a trusted
// proxy says it forwarded for, never what anyone else says.

#include <optional>
#include <string>
#include <vector>

namespace hop {

// An IPv4 or IPv6 network: "10.0.0.0/8", "2001:db8::/32", or one address ("127.0.0.1").
struct AddressRange {
    bool v6 = false;
    unsigned char bytes[16] = {};
    int bits = 0;
};

// Nothing when the text is no address or the prefix does not fit it.
std::optional<AddressRange> parseAddressRange(const std::string& text);

// Whether `address` (an IPv4 or IPv6 address) lies in one of `ranges`; false when it is none.
bool inRanges(const std::string& address, const std::vector<AddressRange>& ranges);

// The client's address: the connection's own `peer`, unless that is a trusted proxy; then
// the right-most address in the X-Forwarded-For `forwarded` values (in the order they came)
// that is not itself a trusted proxy. Entries left of it were written by the client and
// prove nothing. An entry that is no address stops the walk at the proxy that wrote it.
std::string clientAddress(const std::string& peer, const std::vector<std::string>& forwarded,
                          const std::vector<AddressRange>& trusted);

} // namespace hop
