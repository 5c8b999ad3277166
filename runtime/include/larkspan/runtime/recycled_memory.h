// Memory for the objects that every call makes and frees, kept by the thread that frees it for
// the next ones, as Asio keeps its handlers': a blocking thread's HandlerMemory (caller.h), a
// worker's own; any other thread takes it from the heap and gives it back there.
#pragma once

#include <asio/detail/thread_context.hpp>
#include <asio/detail/thread_info_base.hpp>
#include <cstddef>

namespace larkspan::runtime {

inline void* recycled_new(std::size_t size) {
  return asio::detail::thread_info_base::allocate(
      asio::detail::thread_context::top_of_thread_call_stack(), size);
}

inline void recycled_delete(void* pointer, std::size_t size) {
  asio::detail::thread_info_base::deallocate(
      asio::detail::thread_context::top_of_thread_call_stack(), pointer, size);
}

}  // namespace larkspan::runtime
