// LarkspanClient: construction with the project lookup, and the control-plane operations.
#include "larkspan/client_sdk/client/larkspan_client.h"

#include <utility>

#include "larkspan/client_sdk/client/wait_clock.h"
#include "larkspan/client_sdk/client/wait_loops.h"
#include "larkspan/client_sdk/utils/environment.h"
#include "larkspan/common/build_config.h"

namespace larkspan {
namespace {

// Texts the caller sees in the ValueError and RuntimeError messages built below.
constexpr char kMissingApiKeyText[] =
    "Please provide a valid API key or set the 'LARKSPAN_API_KEY' environment variable";
constexpr char kEmptyRegionText[] =
    "Please provide a valid region or set the 'LARKSPAN_REGION' environment variable";
constexpr char kNoApiKeyHeaderText[] = "Error parsing Api Key";
constexpr char kEmptyApiKeyText[] = "Api key empty or not provided";
constexpr char kLookupFailedText[] =
    "Failed to retrieve the user's project_id using `GET /actions/whoami`. Please verify the API "
    "key is correct";

// Whoami failures become SdkErrors: the two key kinds become ValueErrors, and a send that failed
// to connect becomes ControllerConnectionError with the region and the HTTP client's text. Every
// other send failure and every unreadable body becomes the one RuntimeError below.
SdkError lookup_error(control_plane::WhoamiError failure, const std::string& region) {
  using Kind = control_plane::WhoamiError::Kind;
  switch (failure.kind) {
    case Kind::kNoApiKey:
      return SdkError::ValueError{kNoApiKeyHeaderText};
    case Kind::kEmptyApiKey:
      return SdkError::ValueError{kEmptyApiKeyText};
    case Kind::kSend:
      if (failure.is_connect) {
        return SdkError::ControllerConnectionError{region, std::move(failure.text)};
      }
      break;
    case Kind::kBody:
      break;
  }
  // The HTTP client's or the reader's own words are dropped.
  return SdkError::RuntimeError{kLookupFailedText};
}

}  // namespace

// Stores the parts as given; create does the defaulting, the checks and the project lookup.
LarkspanClient::LarkspanClient(std::string controller_url,
                               index_service::RestConfiguration rest_configuration,
                               std::string api_key, std::string region, std::string project_id,
                               grpc::CertFileReader read_cert_file)
    : controller_url_(std::move(controller_url)),
      rest_configuration_(std::move(rest_configuration)),
      api_key_(std::move(api_key)),
      region_(std::move(region)),
      project_id_(std::move(project_id)),
      read_cert_file_(std::move(read_cert_file)) {}

std::string LarkspanClient::controller_url(std::string_view region) {
  return "https://controller." + std::string(region) + "." + build_config::kServiceDomain;
}

Result<std::string, control_plane::WhoamiError> LarkspanClient::fetch_project_id(
    const std::string& controller_url, const index_service::RestConfiguration& configuration) {
  // The whoami reply's project_name becomes the project id that data_plane_url puts into every
  // index URL.
  LARKSPAN_TRY_ASSIGN(index_service::WhoamiResponse response,
                      control_plane::whoami(controller_url, configuration));
  return std::move(response.project_name);
}

SdkResult<LarkspanClient> LarkspanClient::create(std::optional<std::string> api_key,
                                                 std::optional<std::string> region,
                                                 std::optional<std::string> project_id,
                                                 grpc::CertFileReader read_cert_file) {
  // The key and the region are each taken from the argument first, then from the environment; an
  // environment value that is not valid UTF-8 counts as unset. Only the region has a built-in
  // default.
  if (!api_key.has_value()) api_key = environment::unicode_var(kApiKeyVariable);
  if (!api_key.has_value()) return err(SdkError::ValueError{kMissingApiKeyText});
  if (!region.has_value()) region = environment::unicode_var(kRegionVariable);
  if (!region.has_value()) region = kDefaultRegion;
  // An empty region, whether given or read, is rejected; an empty key is not rejected here and is
  // caught only by the lookup below.
  if (region->empty()) return err(SdkError::ValueError{kEmptyRegionText});

  // The URL derived from the region goes both to the lookup and into the client.
  auto [url, configuration] =
      index_service::RestConfiguration::for_controller(controller_url(*region), *api_key);
  // A given project_id skips the round trip to the controller, and with it every check of the key
  // there.
  if (!project_id.has_value()) {
    auto found = fetch_project_id(url, configuration);
    if (!found.ok()) return err(lookup_error(std::move(found).error(), *region));
    project_id = std::move(found).value();
  }
  return LarkspanClient(std::move(url), std::move(configuration), std::move(*api_key),
                        std::move(*region), std::move(*project_id), std::move(read_cert_file));
}

SdkResult<std::vector<std::string>> LarkspanClient::list_indexes() const {
  return control_plane::list_indexes(*this);
}

SdkResult<std::vector<std::string>> LarkspanClient::list_collections() const {
  return control_plane::list_collections(*this);
}

SdkResult<Db> LarkspanClient::describe_index(std::string_view name) const {
  return control_plane::describe_index(*this, name);
}

SdkResult<Collection> LarkspanClient::describe_collection(std::string_view name) const {
  return control_plane::describe_collection(*this, name);
}

SdkResult<void> LarkspanClient::create_index(Db db, std::optional<std::int32_t> timeout,
                                             WaitHooks* hooks) const {
  // Copied before db is moved, for the wait below.
  const std::string name = db.name;
  // The timeout is checked before anything is created, so a bad one leaves the controller
  // untouched.
  LARKSPAN_TRY(waits::check_timeout(timeout));
  LARKSPAN_TRY(control_plane::create_index(*this, std::move(db)));
  // kNoWait returns as soon as the creation is accepted; otherwise wait_until_ready polls
  // describe_index on the steady clock.
  if (timeout == waits::kNoWait) return Ok{};
  return waits::wait_until_ready([&] { return describe_index(name); }, timeout, hooks,
                                 WaitClock::steady());
}

SdkResult<void> LarkspanClient::delete_index(std::string_view name,
                                             std::optional<std::int32_t> timeout) const {
  LARKSPAN_TRY(waits::check_timeout(timeout));
  LARKSPAN_TRY(control_plane::delete_index(*this, name));
  // Same order as create_index; the wait gets the name and uses list_indexes as its probe.
  if (timeout == waits::kNoWait) return Ok{};
  return waits::wait_until_deleted([&] { return list_indexes(); }, name, timeout,
                                   WaitClock::steady());
}

SdkResult<void> LarkspanClient::delete_collection(std::string_view name) const {
  return control_plane::delete_collection(*this, name);
}

SdkResult<void> LarkspanClient::configure_index(std::string_view name,
                                                std::optional<std::string> pod_type,
                                                std::optional<std::int32_t> replicas) const {
  return control_plane::configure_index(*this, name, std::move(pod_type), replicas);
}

SdkResult<void> LarkspanClient::create_collection(std::string_view name,
                                                  std::string_view source) const {
  // Only name and source are set; the other fields stay absent, and to_create_request would drop
  // them anyway.
  Collection collection;
  collection.name = std::string(name);
  collection.source = std::string(source);
  return control_plane::create_collection(*this, std::move(collection));
}

}  // namespace larkspan
