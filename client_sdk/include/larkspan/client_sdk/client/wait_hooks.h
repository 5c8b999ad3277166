// WaitHooks: what the create-index wait needs of the interpreter. The SDK core has no Python in
// it; the module passes an implementation that runs on a thread holding the interpreter lock.
#pragma once

#include <string_view>

namespace larkspan {

class WaitHooks {
 public:
  virtual ~WaitHooks() = default;

  // Runs `print("{line}", flush=True)` as Python source in the namespace of `__main__`, so a
  // `print` defined there takes the built-in's place. False when that raised; the exception is
  // discarded. `line` holds no quote, backslash or line break.
  virtual bool print_progress(std::string_view line) = 0;

  // Runs the interpreter's pending signal handlers; true when one raised (Ctrl-C), its
  // exception discarded.
  virtual bool signal_pending() = 0;
};

}  // namespace larkspan
