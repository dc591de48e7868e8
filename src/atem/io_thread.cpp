#include "atem/io_thread.h"

#include <future>

namespace morvane::atem {

IoThread& IoThread::instance() {
    // Leaked on purpose, see the header.
    static IoThread* const thread = new IoThread();
    return *thread;
}

IoThread::IoThread() {
    std::promise<std::thread::id> started;
    auto id = started.get_future();
    std::thread([this, &started] {
        started.set_value(std::this_thread::get_id());
        run();
    }).detach();
    _thread_id = id.get();
}

void IoThread::run() {
    for (;;) {
        try {
            _context.run();
            return;
        } catch (...) {
            // A handler that throws must not end the service of every other client.
        }
    }
}

void IoThread::run_sync(const std::function<void()>& work) {
    if (on_this_thread()) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    asio::post(_context, [&] {
        try {
            work();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    finished.get();
}

}  // namespace morvane::atem
