/*
 * Builds the default source list of a simulated one-M/E switcher and turns names and transition
 * styles into text. default_sources puts Black first, then the configured number of camera inputs,
 * then the fixed internal sources in ascending id order. internal() fills the fields those fixed
 * sources share, so each entry differs only in id, names, port type and availability.
 * derive_short_name serves configured input names here and renames elsewhere.
 */
#include "sources.h"

#include <algorithm>

#include "simulator.h"

namespace morvane::sim {

namespace {

using atem::InputProperties;

// Used for both available_external_ports and external_port_type of camera inputs.
constexpr uint16_t PORT_SDI = 0x0001;
constexpr uint16_t PORT_HDMI = 0x0002;
// Aux, multiviewer and key source, as one-M/E switchers report for their inputs.
constexpr uint8_t SOURCE_AVAILABILITY_STANDARD = 0x13;
constexpr uint8_t SOURCE_AVAILABILITY_MASK = 0x00;

// Internal port types.
constexpr uint8_t PORT_BLACK = 1;
constexpr uint8_t PORT_BARS = 2;
constexpr uint8_t PORT_COLOUR = 3;
constexpr uint8_t PORT_MP_FILL = 4;
constexpr uint8_t PORT_MP_KEY = 5;
// The M/E outputs (clean feeds, programme, preview) share one port type and are told apart only by
// id.
constexpr uint8_t PORT_ME_OUTPUT = 128;
constexpr uint8_t PORT_AUX = 129;
constexpr uint8_t PORT_MASK = 130;

// Both external-port fields are set to the internal marker, so only the arguments tell one
// internal source from another.
InputProperties internal(uint16_t id, std::string long_name, std::string short_name, uint8_t port_type,
                         uint8_t source_availability, uint8_t me_availability) {
    InputProperties p;
    p.id = id;
    p.long_name = std::move(long_name);
    p.short_name = std::move(short_name);
    p.available_external_ports = atem::EXTERNAL_PORT_INTERNAL;
    p.external_port_type = atem::EXTERNAL_PORT_INTERNAL;
    p.port_type = port_type;
    p.source_availability = source_availability;
    p.me_availability = me_availability;
    return p;
}

}  // namespace

std::string derive_short_name(const std::string& long_name) {
    // Takes at most four bytes, not four characters. For "Café" the byte at index 4 is the second
    // byte of é, so end steps back to 3 and the result is "Caf". A name of four bytes or fewer
    // leaves end equal to its size, and the loop does nothing.
    std::size_t end = std::min<std::size_t>(long_name.size(), 4);
    // Step back over UTF-8 continuation bytes so no character is cut in half.
    while (end > 0 && end < long_name.size() && (static_cast<unsigned char>(long_name[end]) & 0xC0) == 0x80) {
        --end;
    }
    return long_name.substr(0, end);
}

std::vector<InputProperties> default_sources(const SimulatorConfig& config) {
    std::vector<InputProperties> out;
    const uint8_t me1 = atem::ME_AVAILABILITY_ME1;
    out.push_back(internal(0, "Black", "BLK", PORT_BLACK, SOURCE_AVAILABILITY_STANDARD, me1));
    // Clamps the configured count to 0..40, so a negative count gives no camera inputs and 50
    // gives 40; ids then run from 1 to the count.
    const int inputs = std::max(0, std::min(config.inputs, 40));
    for (int i = 1; i <= inputs; ++i) {
        InputProperties p;
        p.id = static_cast<uint16_t>(i);
        const auto named = config.names.find(p.id);
        if (named != config.names.end()) {
            p.long_name = named->second;
            // A configured name is kept whole as the long name, and its short name is derived from
            // it, e.g. "Pulpit" gives "Pulp".
            p.short_name = derive_short_name(named->second);
            p.names_are_default = false;
        } else {
            p.long_name = "Camera " + std::to_string(i);
            p.short_name = "CAM" + std::to_string(i);
            // "CAM1" to "CAM9" fit in four bytes; from input 10, "CAM10" would be five, so it
            // becomes "C10".
            if (p.short_name.size() > 4) p.short_name = "C" + std::to_string(i);
        }
        // Inputs 1-4 of a Television Studio HD are SDI, the rest HDMI; which is which
        // matters to nobody but makes the source list look like a real one.
        p.available_external_ports = i <= 4 ? PORT_SDI : PORT_HDMI;
        p.external_port_type = p.available_external_ports;
        p.port_type = atem::PORT_EXTERNAL;
        p.source_availability = SOURCE_AVAILABILITY_STANDARD;
        p.me_availability = me1;
        out.push_back(std::move(p));
    }
    out.push_back(internal(1000, "Color Bars", "BARS", PORT_BARS, SOURCE_AVAILABILITY_STANDARD, me1));
    out.push_back(internal(2001, "Color 1", "COL1", PORT_COLOUR, SOURCE_AVAILABILITY_STANDARD, me1));
    out.push_back(internal(2002, "Color 2", "COL2", PORT_COLOUR, SOURCE_AVAILABILITY_STANDARD, me1));
    out.push_back(internal(3010, "Media Player 1", "MP1", PORT_MP_FILL, SOURCE_AVAILABILITY_STANDARD, me1));
    out.push_back(
        internal(3011, "Media Player 1 Key", "MP1K", PORT_MP_KEY, SOURCE_AVAILABILITY_STANDARD, me1));
    out.push_back(internal(3020, "Media Player 2", "MP2", PORT_MP_FILL, SOURCE_AVAILABILITY_STANDARD, me1));
    out.push_back(
        internal(3021, "Media Player 2 Key", "MP2K", PORT_MP_KEY, SOURCE_AVAILABILITY_STANDARD, me1));
    // Every entry from here on gets M/E availability 0, unlike Black, the cameras and the bars,
    // colour and media-player sources above.
    out.push_back(internal(4010, "Key 1 Mask", "M1K1", PORT_MASK, SOURCE_AVAILABILITY_MASK, 0));
    out.push_back(internal(5010, "DSK 1 Mask", "DK1M", PORT_MASK, SOURCE_AVAILABILITY_MASK, 0));
    out.push_back(internal(5020, "DSK 2 Mask", "DK2M", PORT_MASK, SOURCE_AVAILABILITY_MASK, 0));
    out.push_back(internal(7001, "Clean Feed 1", "CFD1", PORT_ME_OUTPUT, 0x01, 0));
    out.push_back(internal(7002, "Clean Feed 2", "CFD2", PORT_ME_OUTPUT, 0x01, 0));
    out.push_back(internal(8001, "Auxiliary 1", "AUX1", PORT_AUX, 0x00, 0));
    out.push_back(internal(10010, "Program", "PGM", PORT_ME_OUTPUT, 0x03, 0));
    out.push_back(internal(10011, "Preview", "PVW", PORT_ME_OUTPUT, 0x03, 0));
    return out;
}

std::string style_name(uint8_t style) {
    switch (style) {
        case atem::style::MIX:
            return "mix";
        case atem::style::DIP:
            return "dip";
        case atem::style::WIPE:
            return "wipe";
        case atem::style::DVE:
            return "dve";
        case atem::style::STINGER:
            return "stinger";
        default:
            // An unknown style comes back as its number, e.g. 7 gives "7", so event lines still
            // show what was asked for.
            return std::to_string(style);
    }
}

}  // namespace morvane::sim
