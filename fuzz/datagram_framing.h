#pragma once
// How fuzz_datagram cuts its input (after the mode byte) into datagrams, kept
// in one place so that the seed generator writes exactly what the target
// reads: each datagram follows its length, one byte for up to 254 bytes, or
// 0xFF and two big-endian bytes for longer ones (a switcher's state dump comes
// in datagrams of up to 1420 bytes). A length beyond the end of the input
// takes what is left.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morvane::fuzz {

inline constexpr uint8_t LONG_LENGTH = 0xFF;

inline std::vector<std::vector<uint8_t>> split_datagrams(std::span<const uint8_t> data) {
    std::vector<std::vector<uint8_t>> out;
    while (!data.empty()) {
        std::size_t prefix = 1;
        std::size_t length = data[0];
        if (data[0] == LONG_LENGTH) {
            if (data.size() < 3) break;
            prefix = 3;
            length = static_cast<std::size_t>(data[1]) << 8 | data[2];
        }
        length = std::min(length, data.size() - prefix);
        const auto datagram = data.subspan(prefix, length);
        out.emplace_back(datagram.begin(), datagram.end());
        data = data.subspan(prefix + length);
    }
    return out;
}

inline void append_datagram(std::vector<uint8_t>& out, std::span<const uint8_t> datagram) {
    if (datagram.size() < LONG_LENGTH) {
        out.push_back(static_cast<uint8_t>(datagram.size()));
    } else {
        const std::size_t length = std::min<std::size_t>(datagram.size(), 0xFFFF);
        out.push_back(LONG_LENGTH);
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(length & 0xFF));
        datagram = datagram.first(length);
    }
    out.insert(out.end(), datagram.begin(), datagram.end());
}

}  // namespace morvane::fuzz
