#pragma once
// Buttons, check boxes, tabs and menu entries read "&" as the mark of a keyboard shortcut: a
// camera named "Q&A Cam" would show as "QA Cam" with the A underlined, and Alt+A would take it in
// or out of the cuts mid-show. Names from the switcher or the user go in with every "&" doubled,
// which shows one "&" and makes no shortcut.

#include <QString>

namespace morvane {

inline QString shown_literally(QString name) { return name.replace(u'&', QStringLiteral("&&")); }

// The name back from a text made by shown_literally.
inline QString name_shown(QString text) { return text.replace(QStringLiteral("&&"), QStringLiteral("&")); }

}  // namespace morvane
