#pragma once
// What a button, check box or tab paints of its text: each "&" marks the next character as
// the shortcut key and is not painted itself ("&&" paints one "&").

#include <QString>

namespace morvane::test {

inline QString painted_text(const QString& text) {
    QString painted;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size()) {
            ++i;
        }
        painted += text[i];
    }
    return painted;
}

}  // namespace morvane::test
