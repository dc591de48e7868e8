#pragma once
// Linux reports the caught signals of a process in /proc: once a program catches the
// termination signals, its handlers are in place and a signal no longer kills it outright.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace morvane::test {

inline bool catches(qint64 pid, int signo) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ULL << (signo - 1))) != 0;
        }
    }
    return false;
}

}  // namespace morvane::test
