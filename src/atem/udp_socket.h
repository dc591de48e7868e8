#pragma once
// Socket settings shared by the switcher link and the simulator.

#include <asio.hpp>

namespace morvane::atem {

// Windows answers an ICMP "port unreachable" for an earlier send with an error on the next
// receive of the UDP socket (WSAECONNRESET), which other systems keep to connected sockets.
// A switcher that is off or rebooting draws one for every hello, so the report is switched off
// on an open socket; elsewhere this does nothing. Receive errors are tolerated regardless.
void ignore_port_unreachable(asio::ip::udp::socket& socket);

}  // namespace morvane::atem
