#include "gui/input_rows.h"

#include <QTimer>
#include <QWidget>

namespace morvane {

void build_input_rows(Application& /*app*/, QGridLayout& /*grid*/, QWidget& /*window*/,
                      const std::vector<std::pair<int, QString>>& /*inputs*/) {}

void post_adjust_size(QWidget& window) { QTimer::singleShot(0, &window, &QWidget::adjustSize); }

}  // namespace morvane
