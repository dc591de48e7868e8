#pragma once
// Linux reports the caught and the ignored signals of a process in /proc ("SigCgt:",
// "SigIgn:"): once a program catches the termination signals, its handlers are in place and a
// signal no longer kills it outright.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>

namespace morvane::test {

inline bool signal_in(qint64 pid, const char* field, int signo) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return false;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field)) {
            bool ok = false;
            const qulonglong mask = line.mid(qsizetype(std::strlen(field))).trimmed().toULongLong(&ok, 16);
            return ok && (mask & (1ULL << (signo - 1))) != 0;
        }
    }
    return false;
}

inline bool catches(qint64 pid, int signo) { return signal_in(pid, "SigCgt:", signo); }

}  // namespace morvane::test
