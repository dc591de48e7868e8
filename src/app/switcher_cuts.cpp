// Cut selection and execution: the weighted draw, the switcher commands, what follows a
// programme change, the tally lamps and the warning marks.
#include "app/switcher.h"

namespace morvane {

void Application::on_timer_expired() {}
std::vector<int> Application::get_selected_inputs() const { return {}; }
void Application::_on_program_changed() {}
void Application::update_tally() {}
void Application::_update_input_warnings() {}

}  // namespace morvane
