#pragma once
// Values read from the window's controls, shared by the countdown, the cuts and the presets.

#include <QCheckBox>
#include <QLineEdit>

#include <map>
#include <optional>
#include <set>

#include "engine/switching_rules.h"

namespace morvane {

// A seconds field (timer, dwell, minimum, maximum); blank or not a number is "not set". Qt's
// trim also takes the Unicode blanks that the rule's own trim leaves.
inline std::optional<int> seconds_field(const QLineEdit* field) {
    if (field == nullptr) {
        return std::nullopt;
    }
    return rules::parse_seconds(field->text().trimmed().toStdString());
}

// The targets checked in an input's never-cut-to line; none when the input has no row.
inline std::set<int> checked_targets(const std::map<int, std::map<int, QCheckBox*>>& widgets,
                                     std::optional<int> id) {
    std::set<int> checked;
    const auto boxes = id ? widgets.find(*id) : widgets.end();
    if (boxes == widgets.end()) {
        return checked;
    }
    for (const auto& [target, box] : boxes->second) {
        if (box->isChecked()) {
            checked.insert(target);
        }
    }
    return checked;
}

}  // namespace morvane
