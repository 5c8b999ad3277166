// Stretches of work that a fork() of this process waits for.
#pragma once

namespace larkspan::runtime {

// Held by a thread while it runs library code that takes process-wide locks a child would need
// again (OpenSSL's: every OpenSSL call of the TLS layer holds one, from building a configuration
// to freeing a connection and formatting its errors): fork() waits until no thread holds one, so
// that a child never inherits such a lock taken by a thread it does not have. Any number of
// threads hold theirs at once; while a fork waits, new ones wait for it. A thread may nest them.
// Never hold one across anything that forks, registers fork handlers or waits for the
// interpreter or another lock that a forking thread may hold: that fork would wait for ever.
//
// Taking and leaving one while no fork waits costs an atomic add and a load each way, no lock:
// the TLS records take one around every read and write. A holder adds itself to the holders,
// then reads the waiting forks; a fork adds itself to the waiting forks, then reads the holders.
// All four are seq_cst, so the two reads cannot both miss the other side's write (with
// acquire/release alone both could): either the holder sees the fork and steps back to wait for
// it, or the fork sees the holder and waits for it to leave. Only those waits take the gate's
// mutex, and a holder leaving while a fork waits takes it before waking the fork, so the wake-up
// cannot fall between the fork's test of the count and its sleep.
class DeferForks {
 public:
  DeferForks();
  ~DeferForks();
  DeferForks(const DeferForks&) = delete;
  DeferForks& operator=(const DeferForks&) = delete;

 private:
  int* depth_;  // the holding thread's nesting depth
};

}  // namespace larkspan::runtime
