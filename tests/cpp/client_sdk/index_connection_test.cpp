// Opening an index: its data-plane URL, the eager connection, and every failure as
// IndexConnectionError naming the index as given.
#include <gtest/gtest.h>

#include "client_sdk/index_fixture.h"
#include "larkspan/client_sdk/client/larkspan_client.h"
#include "larkspan/common/build_config.h"

namespace larkspan::testing {
namespace {

LarkspanClient make_client(const std::string& key, const std::string& region,
                           const std::string& project) {
  // A failed create throws, so a bad setup ends the test with the SDK's error text.
  auto client = LarkspanClient::create(key, region, project);
  if (!client.ok()) throw std::runtime_error(client.error().to_string());
  return std::move(client).value();
}

TEST(DataPlaneUrl, PiecesGoInVerbatim) {
  const std::string domain = build_config::kServiceDomain;
  struct Case {
    const char* region;
    const char* project;
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {"us-east1", "proj", "idx", "https://idx-proj.svc.us-east1." + domain + ":443"},
      {"us-east1", "", "idx", "https://idx-.svc.us-east1." + domain + ":443"},
      {"EU", "P r", "My Index", "https://My Index-P r.svc.EU." + domain + ":443"},
      {"r", "p", "", "https://-p.svc.r." + domain + ":443"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(make_client("key", c.region, c.project).data_plane_url(c.name), c.expected);
  }
}

class IndexConnectionTest : public ChannelTest {
 protected:
  std::string connection_error(const LarkspanClient& client, const std::string& name) {
    // The outer result belongs to the runtime that drives the coroutine; the inner one is the
    // SDK's result for get_index.
    auto result = handle().block_on(client.get_index(handle(), name));
    EXPECT_TRUE(result.ok()) << result.error().message;
    if (!result.ok() || result.value().ok()) {
      ADD_FAILURE() << "get_index succeeded";
      // An empty string is returned after the failure is recorded, so the caller's comparison
      // fails too.
      return {};
    }
    const auto* error = result.value().error().get_if<SdkError::IndexConnectionError>();
    if (error == nullptr) {
      ADD_FAILURE() << result.value().error().to_string();
      return {};
    }
    // The error names the index exactly as the caller passed it.
    EXPECT_EQ(error->index, name);
    return error->underlying;
  }
};

TEST_F(IndexConnectionTest, FailuresNameTheIndexAsGiven) {
  const auto client = make_client("key", "nowhere", "proj");
  struct Case {
    std::string name;
    const char* expected;
  };
  // The name becomes the start of the host. A space is an invalid character, and "a:b" gives the
  // authority a port that is not a number. 65534 characters exceed the URI length limit. Because a
  // failed connection is reported by get_index itself, the index is opened eagerly.
  const Case cases[] = {
      {"has space", "invalid uri character"},
      {"a:b", "invalid authority"},
      {std::string(65534, 'x'), "uri too long"},
      // Loopback on a port nothing listens on: refused at once.
      {"127.0.0.1:1/", "transport error"},
  };
  for (const auto& c : cases) {
    // The trace is cut to 20 characters so the long name stays readable.
    SCOPED_TRACE(c.name.substr(0, 20));
    EXPECT_EQ(connection_error(client, c.name), c.expected);
  }
}

TEST_F(IndexConnectionTest, GetIndexConnectsAndEveryCallCarriesTheKey) {
  const std::string dir = temp_dir();
  // No plan file: every VectorService call gets an empty reply.
  FakeServer server("grpc_fake.py", "server", {"--vector-plan", dir + "/none.json"});
  // The name puts the fake's authority first; the rest of the URL becomes a path that the
  // calls do not use.
  const std::string name = "localhost:" + std::to_string(server.port()) + "/";
  // The key "secret" must reach the server in each call's metadata.
  const auto client = make_client("secret", "r", "p");
  auto opened = handle().block_on(client.get_index(handle(), name));
  ASSERT_TRUE(opened.ok() && opened.value().ok());
  index::Index index = std::move(opened).value().value();
  // name() returns the name as given, path and port included.
  EXPECT_EQ(index.name(), name);
  auto reply = handle().block_on(index.delete_all(""));
  ASSERT_TRUE(reply.ok() && reply.value().ok());
  auto records = server.records();
  // One record means opening the index sent no call to the fake; only the Delete did.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["method"], "/VectorService/Delete");
  // The metadata is recorded as [key, value] pairs, and the key travels under "api-key".
  EXPECT_NE(std::find(records[0]["metadata"].begin(), records[0]["metadata"].end(),
                      nlohmann::json::array({"api-key", "secret"})),
            records[0]["metadata"].end());
  std::filesystem::remove_all(dir);
}

TEST_F(IndexConnectionTest, CallsAfterThePeerIsGoneFailWithAStatus) {
  const std::string dir = temp_dir();
  // The server is held by a unique_ptr so the test can destroy it while the index still exists.
  auto server = std::make_unique<FakeServer>(
      "grpc_fake.py", "server", std::vector<std::string>{"--vector-plan", dir + "/none.json"});
  const std::string name = "localhost:" + std::to_string(server->port()) + "/";
  auto opened = handle().block_on(make_client("key", "r", "p").get_index(handle(), name));
  ASSERT_TRUE(opened.ok() && opened.value().ok());
  index::Index index = std::move(opened).value().value();
  // Destroying the fake drops the peer under the open connection.
  server.reset();
  // Running the call twice shows that a connection that has already failed keeps answering with a
  // gRPC status.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    auto reply = handle().block_on(index.fetch("", {"a"}));
    // The runtime finishes the call; only the SDK result fails.
    ASSERT_TRUE(reply.ok());
    ASSERT_FALSE(reply.value().ok());
    const auto* status = reply.value().error().get_if<SdkError::GrpcStatus>();
    ASSERT_NE(status, nullptr) << reply.value().error().to_string();
    EXPECT_NE(status->status.code, grpc::StatusCode::kOk);
  }
  std::filesystem::remove_all(dir);
}

// A newline or DEL byte in the key is not a valid header value. The failure comes from get_index,
// after the connection is made, and not from a later call.
TEST_F(IndexConnectionTest, BadKeyFailsAfterConnecting) {
  FakeServer server("grpc_fake.py", "server");
  const std::string name = "localhost:" + std::to_string(server.port()) + "/";
  EXPECT_EQ(connection_error(make_client("key\n", "r", "p"), name),
            "failed to parse metadata value");
  EXPECT_EQ(connection_error(make_client("k\x7f", "r", "p"), name),
            "failed to parse metadata value");
}

}  // namespace
}  // namespace larkspan::testing
