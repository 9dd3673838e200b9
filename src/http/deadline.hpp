#pragma once
// The one way the front keeps time limits: a connection's deadline for what
// it is doing now, watched by one timer of its own. Setting a limit only
// stores a time; the timer looks at it at least once a second. Arming a
// timer for every read and write would cost system calls per request, so a
// limit may end up to a second late.

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <chrono>

namespace desk::http {

// `Owner` holds its deadline, derives from std::enable_shared_from_this and
// has `void deadlinePassed()`, which runs on the timer's executor once a limit
// has passed. The timer never keeps its owner alive: pending reads and writes
// do that, and a passed limit ends them.
template <class Owner, class Executor = boost::asio::io_context::executor_type>
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  Deadline(Owner& owner, const Executor& executor) : owner_(owner), timer_(executor) {}

  // What the connection does from now on may take `allowed`.
  void limit(Clock::duration allowed) {
    at_ = Clock::now() + allowed;
    if (!watching_ && !stopped_) watch();
  }

  // No limit until the next one: a handler may take minutes (a file dialog).
  void lift() { at_ = Clock::time_point::max(); }

  // For good: the connection is closed or handed on.
  void stop() {
    stopped_ = true;
    timer_.cancel();
  }

 private:
  static constexpr auto lookEvery = std::chrono::seconds(1);

  void watch() {
    watching_ = true;
    timer_.expires_at(std::min(at_, Clock::now() + lookEvery));
    timer_.async_wait([this, owner = owner_.weak_from_this()](const boost::system::error_code& error) {
      // A timer outlived by its owner must not touch what it belonged to.
      const auto alive = owner.lock();
      if (!alive) return;
      watching_ = false;
      if (error || stopped_ || at_ == Clock::time_point::max()) return;
      if (Clock::now() < at_) return watch();
      at_ = Clock::time_point::max();
      owner_.deadlinePassed();
    });
  }

  Owner& owner_;
  boost::asio::basic_waitable_timer<Clock, boost::asio::wait_traits<Clock>, Executor> timer_;
  Clock::time_point at_ = Clock::time_point::max();
  bool watching_ = false;  // a wait is pending
  bool stopped_ = false;
};

}  // namespace desk::http
