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
inline void write_u32(std::span<uint8_t> b, std::size_t at, uint32_t v) {
    write_u16(b, at, static_cast<uint16_t>(v >> 16));
    write_u16(b, at + 2, static_cast<uint16_t>(v & 0xFFFF));
}
inline uint64_t read_u64(std::span<const uint8_t> b, std::size_t at) {
    return (uint64_t{read_u32(b, at)} << 32) | read_u32(b, at + 4);
}
inline void write_u64(std::span<uint8_t> b, std::size_t at, uint64_t v) {
    write_u32(b, at, static_cast<uint32_t>(v >> 32));
    write_u32(b, at + 4, static_cast<uint32_t>(v & 0xFFFFFFFF));
}
// Signed fields are two's complement on the wire.
inline int16_t read_i16(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<int16_t>(read_u16(b, at));
}
inline int32_t read_i32(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<int32_t>(read_u32(b, at));
}
inline void write_i16(std::span<uint8_t> b, std::size_t at, int16_t v) {
    write_u16(b, at, static_cast<uint16_t>(v));
}
inline void write_i32(std::span<uint8_t> b, std::size_t at, int32_t v) {
    write_u32(b, at, static_cast<uint32_t>(v));
}
inline int64_t read_i64(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<int64_t>(read_u64(b, at));
}

// A fixed-width, NUL-padded text field as the switcher sends it: cut at the
// first NUL (none when the field is full), invalid UTF-8 replaced by U+FFFD so
// that names from the wire are always safe to show or to write as JSON.
std::string read_fixed_string(std::span<const uint8_t> b, std::size_t at, std::size_t width);

// Writes `text` into a zeroed field of `width` bytes, cut at a character
// boundary when too long.
void write_fixed_string(std::span<uint8_t> b, std::size_t at, std::size_t width, std::string_view text);

}  // namespace morvane::atem::proto::detail
