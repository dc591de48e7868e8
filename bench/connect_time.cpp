// Connect time of the client against a running switcher: from connect() until the
// initial state is in (wait_for_connection returns), repeated, median printed.
//   bench_connect_time [ADDRESS] [RUNS]   ADDRESS defaults to $MORVANE_SIM
// The test script runs it natively and, from the Windows build, under Wine, each beside a
// morvane-sim of its own (tests/windows/with_sim.sh).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "atem/atem_client.h"

int main(int argc, char** argv) {
    const char* env = std::getenv("MORVANE_SIM");
    // An empty ADDRESS also means $MORVANE_SIM, so RUNS can be given alone.
    const std::string address =
        argc > 1 && argv[1][0] != '\0' ? argv[1] : (env != nullptr ? env : "127.0.0.1");
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        morvane::atem::AtemClient client;
        const auto start = std::chrono::steady_clock::now();
        client.connect(address);
        if (!client.wait_for_connection(10)) {
            std::fprintf(stderr, "no connection to %s\n", address.c_str());
            return 1;
        }
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        client.disconnect();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("connect time to %s: median %.2f ms, min %.2f ms, max %.2f ms (%d runs)\n", address.c_str(),
                ms[ms.size() / 2], ms.front(), ms.back(), runs);
    return 0;
}
