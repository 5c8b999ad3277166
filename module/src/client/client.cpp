// The Python class Client: construction, repr and the class object.
#include "client/client.h"

#include "client/cert_file_reader.h"
#include "client/client_args.h"
#include "client/python_wait_hooks.h"
#include "index/block.h"
#include "larkspan/binding/args.h"
#include "larkspan/binding/new_objects.h"
#include "larkspan/runtime/fork.h"

namespace larkspan::py {
namespace {

// The Python constructor: it reads api_key, region and project_id as optional text, builds the
// client, then its runtime, and stores both in a new object of `type`. The body's PyResult is
// handed to binding::boundary.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return binding::boundary([&]() -> PyResult<PyRef> {
    static const char* const kNames[] = {"api_key", "region", "project_id"};
    static const binding::Signature kSignature{"Client()", kNames, 3, 0};
    PyObject* given[3];
    // Fills `given` with the three arguments, whether passed by position or keyword; a mismatch
    // returns the matching error at once.
    LARKSPAN_TRY(binding::match_tuple_dict(kSignature, args, kwargs, given));
    LARKSPAN_TRY_ASSIGN(auto api_key, client_args::optional_text("api_key", given[0]));
    LARKSPAN_TRY_ASSIGN(auto region, client_args::optional_text("region", given[1]));
    LARKSPAN_TRY_ASSIGN(auto project_id, client_args::optional_text("project_id", given[2]));

    // The arguments and the project are settled before any thread starts, so a refused
    // construction leaves none behind, not even one still exiting after its join.
    auto client = LarkspanClient::create(std::move(api_key), std::move(region),
                                         std::move(project_id), &read_cert_file_if_holding_the_gil);
    // A refused client returns here, before Runtime::create, so no runtime exists yet.
    if (!client.ok()) return Err<PyErr>{errors::to_py_err(std::move(client).error())};
    // A runtime failure is raised as an IoError carrying the runtime's code and message; the
    // client built above is dropped on this return.
    auto built = runtime::Runtime::create();
    if (!built.ok()) {
      runtime::Error failure = std::move(built).error();
      return Err<PyErr>{
          errors::to_py_err(SdkError::IoError{failure.code, std::move(failure.message)})};
    }
    runtime::Runtime client_runtime = std::move(built).value();
    // On an allocation failure both are dropped here, the runtime joined.
    return ClientClass::create_cell(
        ClientContents{std::move(client).value(), std::move(client_runtime)}, type);
  });
}

// The repr is repr_text's string, so it masks the API key.
PyResult<PyRef> repr(const ClientContents& contents) {
  return binding::new_str(Client::repr_text(contents.client));
}

}  // namespace

// One cell for the process, holding the class name and the function that makes the class object.
binding::TypeCell& Client::type_cell() {
  static binding::TypeCell cell("Client", &Client::create_type_object);
  return cell;
}

// The doc's first line ends in "--" and a blank line, which CPython reads as the constructor's
// text signature. The class has no getters.
PyResult<PyTypeObject*> Client::create_type_object() {
  return binding::create_heap_type({
      /* .qualified_name = */ "builtins.Client",
      /* .doc = */ "Client(api_key=None, region=None, project_id=None)\n--\n\n",
      /* .basicsize = */ sizeof(ClientClass::Object),
      /* .dealloc = */ &Client::dealloc,
      /* .constructor = */ &construct,
      /* .repr = */ &ClientClass::repr<&repr>,
      /* .methods = */ client_methods(),
      /* .getters = */ nullptr,
  });
}

// Only what follows the last '-' of the key is shown. For example, "ab-cd-1234" has its last dash
// at 5, so the line reads "****************-1234". A key with no dash is shown whole after the
// mask.
std::string Client::repr_text(const LarkspanClient& client) {
  const std::string& key = client.api_key();
  const std::size_t dash = key.rfind('-');
  const std::string_view tail =
      dash == std::string::npos ? std::string_view(key) : std::string_view(key).substr(dash + 1);
  return "Client:\n  API key: ****************-" + std::string(tail) +
         "\n  region: " + client.region() + "\n  project_id: " + client.project_id();
}

// The name is copied before `db` is moved into create_index, because the lookup that follows needs
// it.
PyResult<IndexContents> Client::create_index_impl(const Payload& contents, larkspan::Db db,
                                                  std::optional<std::int32_t> timeout) {
  PythonWaitHooks python;
  const std::string name = db.name;
  auto created = contents.client.create_index(std::move(db), timeout, &python);
  if (!created.ok()) return Err<PyErr>{errors::to_py_err(std::move(created).error())};
  return get_index_impl(contents, name);
}

// The Index is fetched through block_on on the client's runtime handle. Each Index gets a new
// MetadataStrs table, which its query matches then share.
PyResult<IndexContents> Client::get_index_impl(const Payload& contents, const std::string& name) {
  runtime::Handle handle = contents.client_runtime.handle();
  LARKSPAN_TRY_ASSIGN(index::Index index,
                      block_on(handle, [&] { return contents.client.get_index(handle, name); }));
  return IndexContents{std::move(handle), std::move(index), MetadataStrs::make()};
}

// A client whose runtime was inherited, as in a forked child, is refused with kForkedClientText.
PyResult<void> Client::check_usable(const Payload& contents) {
  if (contents.client_runtime.inherited()) return op_error(kForkedClientText);
  return Ok{};
}

// An inherited runtime's contents go to runtime::abandon instead of the normal teardown. A null
// payload (an object never built) skips that step.
void Client::dealloc(PyObject* self) {
  Payload* contents = ClientClass::built_payload(self);
  if (contents != nullptr && contents->client_runtime.inherited()) {
    runtime::abandon(std::move(*contents));
  }
  ClientClass::dealloc(self);
}

// At least one of the two settings is required; otherwise configure_index gets pod_type and
// replicas, either of which may be empty.
SdkResult<void> Client::scale_index_impl(const Payload& contents, std::string_view name,
                                         std::optional<std::int32_t> replicas,
                                         std::optional<std::string> pod_type) {
  if (!replicas.has_value() && !pod_type.has_value()) {
    return err(SdkError::ValueError{"At least one of replicas or pod_type must be set"});
  }
  return contents.client.configure_index(name, std::move(pod_type), replicas);
}

}  // namespace larkspan::py
