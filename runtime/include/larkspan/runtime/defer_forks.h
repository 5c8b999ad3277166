// Stretches of work that a fork() of this process waits for.
#pragma once

namespace larkspan::runtime {

// Held by a thread while it runs library code that takes process-wide locks a child would need
// again (OpenSSL's, while it builds a TLS configuration or steps a handshake): fork() waits
// until no thread holds one, so that a child never inherits such a lock taken by a thread it does
// not have. Any number of threads hold theirs at once; while a fork waits, new ones wait for it.
// A thread may nest them. Never hold one across anything that forks, registers fork handlers or
// waits for the interpreter or another lock that a forking thread may hold: that fork would wait
// for ever.
class DeferForks {
 public:
  DeferForks();
  ~DeferForks();
  DeferForks(const DeferForks&) = delete;
  DeferForks& operator=(const DeferForks&) = delete;
};

}  // namespace larkspan::runtime
