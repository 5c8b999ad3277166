// Closing a shared descriptor.
#include "larkspan/runtime/descriptor.h"

#include <unistd.h>

namespace larkspan::runtime {

Descriptor::~Descriptor() {
  ForkDescriptors::close(fd_, [this] { ::close(fd_); });
}

}  // namespace larkspan::runtime
