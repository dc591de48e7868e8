/*
 * Converts between hex text and byte vectors for the protocol test fixtures. hex reads digit pairs
 * in either case and skips spaces, newlines, tabs and '|'. to_hex prints lowercase pairs separated
 * by single spaces, so two to_hex strings compare as readable byte dumps.
 */
#pragma once
// Hex text <-> bytes for the protocol tests' fixtures ("08 18 80 42", spaces optional).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace morvane::atem::test {

inline std::vector<uint8_t> hex(std::string_view text) {
    std::vector<uint8_t> out;
    // -1 means no high nibble is pending; separators may fall inside a pair, so "4 2" still yields
    // 0x42.
    int high = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else if (c == ' ' || c == '\n' || c == '\t' || c == '|') {
            continue;
        } else {
            throw std::invalid_argument("bad hex character");
        }
        if (high < 0) {
            high = v;
        } else {
            // Writes a byte only when a second digit arrives, e.g. 'a' then 'B' gives 0xab.
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) throw std::invalid_argument("odd number of hex digits");
    return out;
}

inline std::string to_hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace morvane::atem::test
