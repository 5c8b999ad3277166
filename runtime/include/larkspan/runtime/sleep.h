// Waiting for a while inside an operation, on the context that runs it.
#pragma once

#include <asio/awaitable.hpp>
#include <chrono>

namespace larkspan::runtime {

asio::awaitable<void> sleep(std::chrono::steady_clock::duration duration);

}  // namespace larkspan::runtime
