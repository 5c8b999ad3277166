// LarkspanClient: the SDK client of one project in one region. It holds the resolved settings
// and the REST configuration (with the one HTTP client) that every controller call uses.
#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "larkspan/client_sdk/client/control_plane.h"
#include "larkspan/client_sdk/client/wait_hooks.h"
#include "larkspan/client_sdk/data_types/collection.h"
#include "larkspan/client_sdk/data_types/db.h"
#include "larkspan/client_sdk/errors/sdk_error.h"
#include "larkspan/client_sdk/index/index.h"
#include "larkspan/grpc/connect.h"
#include "larkspan/grpc/vector_service_client.h"
#include "larkspan/index_service/apis/configuration.h"
#include "larkspan/runtime/runtime.h"

namespace larkspan {

inline constexpr char kApiKeyVariable[] = "LARKSPAN_API_KEY";
inline constexpr char kRegionVariable[] = "LARKSPAN_REGION";
inline constexpr char kDefaultRegion[] = "us-west1-gcp";

class LarkspanClient {
 public:
  // Makes a client: the key from the argument, else LARKSPAN_API_KEY; the region
  // from the argument, else LARKSPAN_REGION, else "us-west1-gcp" (an unset variable and one
  // that is not valid UTF-8 alike count as unset; an empty value counts as set); the project
  // id from the argument, else from the controller's whoami. Blocks for that request. The data
  // plane's connections take their trust anchors from `read_cert_file` (see
  // h2::Channel::connect).
  static SdkResult<LarkspanClient> create(
      std::optional<std::string> api_key, std::optional<std::string> region,
      std::optional<std::string> project_id,
      grpc::CertFileReader read_cert_file = &grpc::cert_file_from_environment);

  // "https://controller." + region + "." + the service domain; the region goes in verbatim.
  static std::string controller_url(std::string_view region);
  // The project name that the controller reports for the configuration's key.
  static Result<std::string, control_plane::WhoamiError> fetch_project_id(
      const std::string& controller_url, const index_service::RestConfiguration& configuration);

  const std::string& controller_url() const { return controller_url_; }
  const index_service::RestConfiguration& rest_configuration() const { return rest_configuration_; }
  // May be empty only when a project id was given.
  const std::string& api_key() const { return api_key_; }
  // Never empty.
  const std::string& region() const { return region_; }
  // The given project id (possibly empty) or the controller's project name.
  const std::string& project_id() const { return project_id_; }

  SdkResult<std::vector<std::string>> list_indexes() const;
  SdkResult<std::vector<std::string>> list_collections() const;
  SdkResult<Db> describe_index(std::string_view name) const;
  SdkResult<Collection> describe_collection(std::string_view name) const;

  // Creates the index and, unless `timeout` is -1, waits until it reads "Ready" (limit:
  // `timeout` seconds, 300 when absent). With `hooks` (print_through_python), the progress
  // line goes through the interpreter and each pass checks for signals; without, the line goes
  // to the process's stdout and nothing interrupts the wait. Must then run on a thread that
  // holds the interpreter lock.
  SdkResult<void> create_index(Db db, std::optional<std::int32_t> timeout, WaitHooks* hooks) const;
  // Deletes the index and, unless `timeout` is -1, waits until the list no longer names it.
  SdkResult<void> delete_index(std::string_view name, std::optional<std::int32_t> timeout) const;
  SdkResult<void> delete_collection(std::string_view name) const;
  // Sends what is given, also when both are absent.
  SdkResult<void> configure_index(std::string_view name, std::optional<std::string> pod_type,
                                  std::optional<std::int32_t> replicas) const;
  SdkResult<void> create_collection(std::string_view name, std::string_view source) const;

  // "https://" + name + "-" + project id + ".svc." + region + "." + the service domain +
  // ":443", every piece verbatim.
  std::string data_plane_url(std::string_view name) const;
  // Connects the index's data-plane channel at once, on `runtime`; every failure is
  // IndexConnectionError naming `name` as given.
  asio::awaitable<SdkResult<grpc::VectorServiceClient>> connect_index(runtime::Handle runtime,
                                                                      std::string name) const;
  asio::awaitable<SdkResult<index::Index>> get_index(runtime::Handle runtime,
                                                     std::string name) const;

 private:
  LarkspanClient(std::string controller_url, index_service::RestConfiguration rest_configuration,
                 std::string api_key, std::string region, std::string project_id,
                 grpc::CertFileReader read_cert_file);

  std::string controller_url_;
  index_service::RestConfiguration rest_configuration_;
  std::string api_key_;
  std::string region_;
  std::string project_id_;
  grpc::CertFileReader read_cert_file_;
};

}  // namespace larkspan
