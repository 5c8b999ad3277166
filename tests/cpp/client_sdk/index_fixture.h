// Test support: an index handle connected to the gRPC fake, whose VectorService replies follow a
// plan file that each test writes, and the requests it recorded, decoded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "h2/channel_fixture.h"
#include "h2/fake_servers.h"
#include "larkspan/client_sdk/index/index.h"
#include "larkspan/grpc/connect.h"
#include "larkspan/proto/messages.h"

namespace larkspan::testing {

template <class M>
std::string encoded(const M& message) {
  std::string out;
  proto::encode_message(message, out);
  return out;
}

class IndexTest : public ChannelTest {
 protected:
  IndexTest()
      : plan_dir_(temp_dir()),
        plan_path_(plan_dir_ + "/plan.json"),
        server_("grpc_fake.py", "server", {"--vector-plan", plan_path_}) {}

  ~IndexTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(plan_dir_, ignored);
  }

  // The answer to every following VectorService call (as grpc_fake.py's /Fake/Script takes it).
  void plan(const nlohmann::json& answer) {
    std::ofstream(plan_path_ + ".tmp") << answer.dump();
    std::filesystem::rename(plan_path_ + ".tmp", plan_path_);
  }
  template <class M>
  void reply_with(const M& message) {
    plan({{"reply_hex", hex_encode(encoded(message))}});
  }

  index::Index open_index(const std::string& key = "key") {
    auto client = run(grpc::connect(handle(), server_.url(), key));
    if (!client.ok()) {
      ADD_FAILURE() << "cannot connect: " << client.error().cause;
      throw std::runtime_error("connect failed");
    }
    return index::Index("idx", std::move(client).value());
  }

  // Drives one operation on the test's runtime.
  template <class T>
  T run(asio::awaitable<T> op) {
    auto result = handle().block_on(std::move(op));
    EXPECT_TRUE(result.ok()) << result.error().message;
    return std::move(result).value();
  }

  // The calls the fake received, in order.
  std::vector<nlohmann::json> calls() const { return server_.records(); }
  // The request bytes of the last call, checked to have gone to `path`.
  std::string last_request(const std::string& path) const {
    auto records = calls();
    if (records.empty()) {
      ADD_FAILURE() << "no call recorded";
      return {};
    }
    EXPECT_EQ(records.back()["method"], path);
    return hex_decode(records.back()["request_hex"].get<std::string>());
  }
  template <class M>
  M last_request_as(const std::string& path) const {
    auto decoded = M::decode(proto::as_bytes(last_request(path)));
    if (!decoded.ok()) {
      ADD_FAILURE() << decoded.error().to_string();
      return M{};
    }
    return std::move(decoded).value();
  }

  std::string plan_dir_;
  std::string plan_path_;
  FakeServer server_;
};

}  // namespace larkspan::testing
