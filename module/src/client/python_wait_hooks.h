// The interpreter's side of the create-index wait: the progress line through `print` in
// `__main__`, and the pending signal handlers. Used only with the interpreter lock held.
#pragma once

#include <string_view>

#include "larkspan/client_sdk/client/wait_hooks.h"

namespace larkspan::py {

class PythonWaitHooks final : public WaitHooks {
 public:
  bool print_progress(std::string_view line) override;
  bool signal_pending() override;
};

}  // namespace larkspan::py
