// POSIX side: the signal handler only writes one byte into a socket pair (async-signal-safe);
// a socket notifier on the GUI thread reads it and emits the Qt signal.
#include "app/platform/shutdown_signals.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvane {

namespace {

constexpr std::array<int, 3> HANDLED_SIGNALS{SIGTERM, SIGINT, SIGHUP};

// Written by the handler, so it must be a plain global; -1 when no instance exists.
volatile sig_atomic_t g_write_fd = -1;

extern "C" void on_shutdown_signal(int /*signo*/) {
    const int saved_errno = errno;
    const int fd = g_write_fd;
    if (fd >= 0) {
        const char byte = 1;
        // Non-blocking: a full pipe already holds a pending request, so a lost byte loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved_errno;
}

void set_flags(int fd) {
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

}  // namespace

struct ShutdownSignals::Impl {
    std::array<int, 2> fds{-1, -1};  // [0] written by the handler, [1] read on the GUI thread
    std::array<struct sigaction, HANDLED_SIGNALS.size()> previous{};
    std::array<bool, HANDLED_SIGNALS.size()> installed{};
    QSocketNotifier* notifier = nullptr;
};

ShutdownSignals::ShutdownSignals(QObject* parent) : QObject(parent), _impl(std::make_unique<Impl>()) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, _impl->fds.data()) != 0) {
        _impl->fds = {-1, -1};
        return;  // the signals keep their default action; nothing else we can do
    }
    set_flags(_impl->fds[0]);
    set_flags(_impl->fds[1]);
    g_write_fd = _impl->fds[0];

    _impl->notifier = new QSocketNotifier(qintptr(_impl->fds[1]), QSocketNotifier::Read, this);
    connect(_impl->notifier, &QSocketNotifier::activated, this, [this] {
        std::array<char, 64> buffer{};
        while (::read(_impl->fds[1], buffer.data(), buffer.size()) > 0) {
        }
        emit shutdown_requested();
    });

    struct sigaction action {};
    action.sa_handler = on_shutdown_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: a second signal of the same kind takes the default action, so a shutdown that
    // hangs can still be forced from outside.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (std::size_t i = 0; i < HANDLED_SIGNALS.size(); ++i) {
        const int signo = HANDLED_SIGNALS[i];
        if (::sigaction(signo, nullptr, &_impl->previous[i]) != 0) {
            continue;
        }
        // Started with hang-ups ignored (nohup): the user wants the program to outlive the
        // terminal, so a hang-up must not end it.
        const struct sigaction& before = _impl->previous[i];
        if (signo == SIGHUP && (before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_IGN) {
            continue;
        }
        _impl->installed[i] = ::sigaction(signo, &action, nullptr) == 0;
    }
}

ShutdownSignals::~ShutdownSignals() {
    for (std::size_t i = 0; i < HANDLED_SIGNALS.size(); ++i) {
        if (_impl->installed[i]) {
            ::sigaction(HANDLED_SIGNALS[i], &_impl->previous[i], nullptr);
        }
    }
    g_write_fd = -1;
    delete _impl->notifier;
    for (const int fd : _impl->fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

}  // namespace morvane
