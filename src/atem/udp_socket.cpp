#include "atem/udp_socket.h"

#ifdef _WIN32
#include <mswsock.h>
#include <winsock2.h>
#endif

namespace morvane::atem {

void ignore_port_unreachable([[maybe_unused]] asio::ip::udp::socket& socket) {
#ifdef _WIN32
    BOOL report = FALSE;
    DWORD returned = 0;
    // Best effort: without it the link still copes with the errors.
    WSAIoctl(socket.native_handle(), SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned,
             nullptr, nullptr);
#endif
}

}  // namespace morvane::atem
