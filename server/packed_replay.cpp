/*
 * Deflates a replay's text for storage and inflates it again under a caller's size limit; each
 * zlib failure becomes a StoreError.
 */
#include "server/packed_replay.h"

#include "server/store.h"

#include <zlib.h>

namespace hop {

std::string packReplay(const std::string& text) {
    // compressBound gives the worst case, since compress2 needs the whole buffer up front; it then
    // writes the real length back into size.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size,
                  reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        throw StoreError("zlib: cannot compress a replay of " + std::to_string(text.size()) +
                         " bytes");
    packed.resize(size);
    return packed;
}

std::string unpackReplay(const std::string& packed, std::size_t most) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw StoreError("zlib: cannot start inflating");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    z.avail_in = static_cast<uInt>(packed.size());
    std::string text;
    char chunk[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = sizeof chunk - z.avail_out;
        // Checked before the append, so the text never grows past the limit.
        if (text.size() + got > most) {
            inflateEnd(&z);
            throw StoreError("a stored replay unpacks past " + std::to_string(most) + " bytes");
        }
        text.append(chunk, got);
    }
    inflateEnd(&z);
    // Truncated bytes end here too: with no input left, inflate makes no progress and returns
    // Z_BUF_ERROR, which leaves the loop.
    if (rc != Z_STREAM_END)
        throw StoreError("a stored replay is damaged (zlib " + std::to_string(rc) + ")");
    return text;
}

} // namespace hop
