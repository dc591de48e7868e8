#pragma once
// Big-endian reads and writes on command bodies and packet headers. Callers
// check sizes first; these helpers only index into what they are given.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::atem::proto::detail {

inline uint16_t read_u16(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint16_t>((b[at] << 8) | b[at + 1]);
}
inline uint32_t read_u32(std::span<const uint8_t> b, std::size_t at) {
    return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}
inline void write_u16(std::span<uint8_t> b, std::size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v & 0xFF);
}

// A fixed-width, NUL-padded text field as the switcher sends it: cut at the
// first NUL (none when the field is full), invalid UTF-8 replaced by U+FFFD so
// that names from the wire are always safe to show or to write as JSON.
std::string read_fixed_string(std::span<const uint8_t> b, std::size_t at, std::size_t width);

// Writes `text` into a zeroed field of `width` bytes, cut at a character
// boundary when too long.
void write_fixed_string(std::span<uint8_t> b, std::size_t at, std::size_t width, std::string_view text);

}  // namespace morvane::atem::proto::detail
