// Test support: a runtime to block on, the test CA trusted, and short forms of connecting and
// calling.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "grpc/status_printer.h"
#include "h2/fake_servers.h"
#include "larkspan/grpc/api_key.h"
#include "larkspan/h2/channel.h"
#include "larkspan/h2/tls.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan::testing {

using CallResult = Result<grpc::Response<std::string>, grpc::Status>;

// The reply message bytes as they came: the decoder of calls that check the bytes themselves.
inline Result<std::string, std::string> keep_bytes(std::string_view message) {
  return std::string(message);
}

// One call to /Fake/Plan whose result lands in `done`: for calls started with spawn.
inline asio::awaitable<void> call_into(grpc::InterceptedChannel channel, std::string message,
                                       std::promise<CallResult> done,
                                       std::shared_ptr<h2::CallCancel> cancel = {}) {
  auto reply =
      co_await channel.unary("/Fake/Plan", std::move(message), keep_bytes, std::move(cancel));
  done.set_value(std::move(reply));
}

inline std::size_t count_requests(const std::vector<nlohmann::json>& records) {
  std::size_t count = 0;
  for (const auto& record : records) count += record["event"] == "request";
  return count;
}

inline bool has_event(const std::vector<nlohmann::json>& records, const std::string& event) {
  for (const auto& record : records) {
    if (record["event"] == event) return true;
  }
  return false;
}

class ChannelTest : public ::testing::Test {
 protected:
  ChannelTest()
      : runtime_(runtime::Runtime::create(2).value()),
        trust_(h2::kCertFileVariable, test_certs().path("ca.pem")) {}

  runtime::Handle handle() const { return runtime_.handle(); }

  Result<grpc::InterceptedChannel, grpc::ConnectError> connect(const std::string& url,
                                                               const std::string& key = "key") {
    auto result = handle().block_on(grpc::connect_channel(handle(), url, key));
    EXPECT_TRUE(result.ok()) << result.error().message;
    return std::move(result).value();
  }

  // Connects or fails the test.
  grpc::InterceptedChannel open(const std::string& url, const std::string& key = "key") {
    auto channel = connect(url, key);
    if (!channel.ok()) {
      ADD_FAILURE() << "cannot connect to " << url << ": " << channel.error().cause;
      throw std::runtime_error("connect failed");
    }
    return std::move(channel).value();
  }

  CallResult call(const grpc::InterceptedChannel& channel, const std::string& path,
                  const std::string& message) {
    auto result = handle().block_on(channel.unary(path, message, keep_bytes));
    EXPECT_TRUE(result.ok()) << result.error().message;
    return std::move(result).value();
  }

  // The body of a /Fake/Plan request whose reply echoes `text`.
  static std::string echo(const std::string& text) {
    return nlohmann::json{{"messages", nlohmann::json::array({hex_encode(text)})}}.dump();
  }

  // A /Fake/Plan call that runs on a worker of the runtime.
  std::future<CallResult> spawn_call(const grpc::InterceptedChannel& channel, std::string message,
                                     std::shared_ptr<h2::CallCancel> cancel = {}) {
    std::promise<CallResult> done;
    auto future = done.get_future();
    EXPECT_TRUE(
        handle().spawn(call_into(channel, std::move(message), std::move(done), std::move(cancel))));
    return future;
  }

  // A /Fake/Plan call from a thread of its own, blocked on it (it may read its reply itself).
  std::future<CallResult> blocked_call(const grpc::InterceptedChannel& channel,
                                       std::string message) {
    return std::async(std::launch::async, [this, &channel, message]() -> CallResult {
      auto reply = handle().block_here(channel.unary("/Fake/Plan", message, keep_bytes));
      if (!reply.ok()) {
        return err(grpc::Status::from_code(grpc::StatusCode::kUnknown, reply.error().message));
      }
      return std::move(reply).value();
    });
  }

  // The call's end; one that does not come in time fails the test, and the runtime is shut
  // down to end the call, so that the test itself ends.
  CallResult end_of(std::future<CallResult>& future) {
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the call did not end";
      runtime_.shutdown();
      return err(grpc::Status::from_code(grpc::StatusCode::kUnknown, "the call did not end"));
    }
    return future.get();
  }

  runtime::Runtime runtime_;
  ScopedEnv trust_;
};

}  // namespace larkspan::testing
