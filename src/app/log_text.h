#pragma once
// Log lines with values in them: log_text("Picked input %1 (current=%2)", id, live) gives the
// UTF-8 text with each %n replaced, as QString::arg does.

#include <QString>

#include <string>
#include <string_view>

namespace morvane {

namespace detail {
inline QString log_arg(const QString& value) { return value; }
inline QString log_arg(std::string_view value) {
    return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
}
inline QString log_arg(const char* value) { return QString::fromUtf8(value); }
inline QString log_arg(int value) { return QString::number(value); }
inline QString log_arg(double value) { return QString::number(value); }
inline QString log_arg(qsizetype value) { return QString::number(value); }
}  // namespace detail

template <typename... Args>
std::string log_text(const char* pattern, const Args&... args) {
    QString text = QString::fromUtf8(pattern);
    if constexpr (sizeof...(Args) > 0) {
        text = text.arg(detail::log_arg(args)...);
    }
    return text.toStdString();
}

}  // namespace morvane
