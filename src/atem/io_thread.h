#pragma once
// The one network thread that serves every switcher client of the process.
//
// It starts on first use and lives until the process ends. It is detached and
// deliberately never torn down: clients may still exist while static objects
// are destroyed at exit (a scan or a connect attempt is not waited for), and a
// context that outlives them all cannot be pulled from under their sockets.
// A detached thread does not keep the process alive.

#include <asio.hpp>
#include <functional>
#include <thread>

namespace morvane::atem {

class IoThread {
public:
    static IoThread& instance();

    asio::io_context& context() { return _context; }
    bool on_this_thread() const { return std::this_thread::get_id() == _thread_id; }

    // Runs `work` on the network thread and waits for it; runs it at once when
    // called on that thread. `work` must not block.
    void run_sync(const std::function<void()>& work);

    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

private:
    IoThread();
    void run();

    asio::io_context _context{1};
    asio::executor_work_guard<asio::io_context::executor_type> _work{_context.get_executor()};
    std::thread::id _thread_id;
};

}  // namespace morvane::atem
