// Descriptors that a forked child closes at the fork: the sockets of our connections.
#pragma once

#include <utility>

namespace larkspan::runtime {

// A child made by fork() gets a copy of every descriptor, and a socket ends at its peer only when
// its last copy is closed: a child that kept the parent's connection sockets would keep them open
// at the server for its whole life, after the parent has closed them. The descriptors listed here
// are closed in the child as it starts (not written to, not shut down: that would end the
// parent's connection too).
//
// `open` and `close` take the list's lock around the descriptor's own opening and closing, and a
// fork waits for that lock: so a descriptor is listed for its whole life, and no child ever has a
// copy that it does not close.
class ForkDescriptors {
 public:
  // Runs `make()`, which returns a new descriptor or a negative value, and lists what it made.
  template <class Make>
  static int open(Make&& make) {
    Locked locked;
    const int fd = std::forward<Make>(make)();
    if (fd >= 0) add(fd);
    return fd;
  }

  // Takes `fd` off the list and runs `close()`, which closes it.
  template <class Close>
  static void close(int fd, Close&& close) {
    Locked locked;
    remove(fd);
    std::forward<Close>(close)();
  }

 private:
  struct Locked {
    Locked();
    ~Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
  };
  static void add(int fd);
  static void remove(int fd);
};

}  // namespace larkspan::runtime
