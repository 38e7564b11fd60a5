// A zlib stream (RFC 1950 around RFC 1951's deflate) of our own, for the
// frame's PNG: the same bytes for the same input on every build, native or
// WebAssembly, since nothing in it depends on the platform.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace session {

// Adler-32 of `data`, continuing from `adler` (1 for a new sum).
uint32_t Adler32(std::span<const uint8_t> data, uint32_t adler = 1);

// `data` compressed, tuned for a PNG's filtered rows: LZ77 over a 32 KB
// window with hash chains and lazy matching, in blocks of dynamic Huffman
// codes, the fixed codes or stored bytes, whichever is smallest for each
// block.
std::vector<uint8_t> ZlibCompress(std::span<const uint8_t> data);

}  // namespace session
