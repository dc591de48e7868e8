// The countdown between automatic cuts: its length, its ticks and the ring's smooth refresh.
#include "app/switcher.h"

#include <QTimer>

namespace morvane {

void Application::start_timer() {}
void Application::reset_timer() {}
void Application::stop_timer() {
    _tick_timer->stop();
    _display_timer->stop();
    _second_start.reset();
}
void Application::on_timer_interval_changed() {}
void Application::_on_tick() {}
void Application::_update_countdown_display() {}
std::optional<int> Application::_get_current_input() const { return std::nullopt; }
int Application::_get_dwell_for_current_input() const { return timer_interval; }
int Application::_get_organic_interval(int base, std::optional<int> /*source_input*/) const { return base; }
bool Application::_is_burst_mode() const { return false; }
int Application::_get_burst_count() const { return 3; }
int Application::_get_burst_interval() const { return 3; }

}  // namespace morvane
