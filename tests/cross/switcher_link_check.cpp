// Built only by the MinGW-w64 check: the switcher link (protocol, client,
// connection controller, scanner) and the logger must compile and link for
// Windows. Never run.
#include "atem/atem_client.h"
#include "atem/atem_controller.h"
#include "atem/atem_scanner.h"
#include "logging/logger.h"

int main() {
    morvane::Logger logger;
    morvane::atem::ATEMController controller(logger);
    const bool connected = controller.connect("127.0.0.1", {}, {}, {}, {});
    controller.disconnect();
    morvane::atem::scan_for_atems([](const auto&) {});
    morvane::atem::AtemClient client;
    client.probe("127.0.0.1");
    return connected && client.wait_for_connection(0.5) ? 0 : 1;
}
