// A socket's descriptor, closed when the last of those who may still use it lets go.
#pragma once

#include <memory>
#include <utility>

#include "larkspan/runtime/fork_descriptors.h"

namespace larkspan::runtime {

// Shared by the connection that reads and writes the socket and by a blocked thread that polls
// it: the number cannot be closed, and given to another socket, while anyone still holds it.
// Listed for forked children to close from its opening to its closing.
class Descriptor {
 public:
  // What `make()` returns (a new descriptor, or a negative value: then nullptr).
  template <class Make>
  static std::shared_ptr<const Descriptor> open(Make&& make) {
    const int fd = ForkDescriptors::open(std::forward<Make>(make));
    if (fd < 0) return nullptr;
    return std::shared_ptr<const Descriptor>(new Descriptor(fd));
  }

  ~Descriptor();
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int fd() const { return fd_; }

 private:
  explicit Descriptor(int fd) : fd_(fd) {}

  const int fd_;
};

}  // namespace larkspan::runtime
