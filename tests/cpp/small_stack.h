// Running part of a test on a thread with little stack, as a Python thread may be given: the
// walks over nested data must fit the deepest input they accept into it.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <cstdlib>
#include <functional>

namespace larkspan::testing {

// What a Python thread made with threading.stack_size(64 * 1024) has left for the client once
// the interpreter has called in: about half. The sanitizers' frames are several times larger, so
// their builds give more.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t kSmallStack = 1024 * 1024;
#else
inline constexpr std::size_t kSmallStack = 32 * 1024;
#endif

// Runs `body` on a new thread whose stack is `bytes` long, and waits for it.
inline void run_with_stack(std::size_t bytes, const std::function<void()>& body) {
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, bytes), 0);
  pthread_t thread;
  const auto start = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  const int created =
      pthread_create(&thread, &attributes, start, const_cast<std::function<void()>*>(&body));
  pthread_attr_destroy(&attributes);
  ASSERT_EQ(created, 0);
  pthread_join(thread, nullptr);
}

// Runs `body` so, in a child process (a death test), so that running out of stack fails the
// test instead of ending the run; the expectations `body` checks count in the child.
inline void expect_fits_in_small_stack(const std::function<void()>& body) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        run_with_stack(kSmallStack, body);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace larkspan::testing
