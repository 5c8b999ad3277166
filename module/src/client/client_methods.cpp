// The Client's methods: arguments read in parameter order, one SDK operation on the calling
// thread, the result as Python values or the error raised.
#include <cstddef>

#include "client/client.h"
#include "client/client_args.h"
#include "client/client_docs.h"
#include "index/index.h"
#include "larkspan/binding/args.h"
#include "larkspan/binding/new_objects.h"
#include "larkspan/module/data_types/collection.h"
#include "larkspan/module/data_types/db.h"
#include "utils/methods.h"

namespace larkspan::py {
namespace {

using Given = PyObject* const*;
using Methods = methods::MethodsOf<Client, methods::Borrow::kShared, 10>;
using methods::none_or_raise;

// Parameter names in declaration order: given[i] holds the argument for names[i], whether passed
// by position or keyword. The Signature's last two numbers are the count of names and how many
// leading ones are required, here name and dimension.
constexpr const char* kCreateIndexNames[] = {
    "name", "dimension", "metric",          "replicas",          "shards",
    "pods", "pod_type",  "metadata_config", "source_collection", "timeout"};
constexpr binding::Signature kCreateIndex{"Client.create_index()", kCreateIndexNames, 10, 2};

// Arguments are read in parameter order, so the first bad one is the error raised and no SDK call
// is made; timeout is kept apart from the Db and handed to create_index_impl alongside it.
PyResult<PyRef> create_index(const ClientContents& contents, Given given) {
  larkspan::Db db;
  LARKSPAN_TRY_ASSIGN(db.name, client_args::text("name", given[0]));
  LARKSPAN_TRY_ASSIGN(db.dimension, client_args::int32("dimension", given[1]));
  LARKSPAN_TRY_ASSIGN(db.metric, client_args::optional_text("metric", given[2]));
  LARKSPAN_TRY_ASSIGN(db.replicas, client_args::optional_int32("replicas", given[3]));
  LARKSPAN_TRY_ASSIGN(db.shards, client_args::optional_int32("shards", given[4]));
  LARKSPAN_TRY_ASSIGN(db.pods, client_args::optional_int32("pods", given[5]));
  LARKSPAN_TRY_ASSIGN(db.pod_type, client_args::optional_text("pod_type", given[6]));
  LARKSPAN_TRY_ASSIGN(db.metadata_config,
                      client_args::optional_metadata_config("metadata_config", given[7]));
  LARKSPAN_TRY_ASSIGN(db.source_collection,
                      client_args::optional_text("source_collection", given[8]));
  LARKSPAN_TRY_ASSIGN(const auto timeout, client_args::optional_int32("timeout", given[9]));
  LARKSPAN_TRY_ASSIGN(IndexContents index,
                      Client::create_index_impl(contents, std::move(db), timeout));
  // Reached only once create_index_impl has both created and connected the index.
  return Index::into_py(std::move(index));
}

// Index and get_index differ only in the keyword of their single required parameter: name for the
// first, index_name for the second.
constexpr const char* kIndexNames[] = {"name"};
constexpr binding::Signature kIndex{"Client.Index()", kIndexNames, 1, 1};
constexpr const char* kGetIndexNames[] = {"index_name"};
constexpr binding::Signature kGetIndex{"Client.get_index()", kGetIndexNames, 1, 1};

// A string literal cannot be a template argument, so kParameter points at one of the
// namespace-level arrays below; it is the name errors give the argument.
template <const char* kParameter>
PyResult<PyRef> get_index(const ClientContents& contents, Given given) {
  LARKSPAN_TRY_ASSIGN(const std::string name, client_args::text(kParameter, given[0]));
  LARKSPAN_TRY_ASSIGN(IndexContents index, Client::get_index_impl(contents, name));
  return Index::into_py(std::move(index));
}

// Their text must equal the names in kIndexNames and kGetIndexNames, so that errors name the
// keyword that is accepted.
constexpr char kNameParameter[] = "name";
constexpr char kIndexNameParameter[] = "index_name";

constexpr const char* kDeleteIndexNames[] = {"name", "timeout"};
constexpr binding::Signature kDeleteIndex{"Client.delete_index()", kDeleteIndexNames, 2, 1};

PyResult<PyRef> delete_index(const ClientContents& contents, Given given) {
  LARKSPAN_TRY_ASSIGN(const std::string name, client_args::text("name", given[0]));
  LARKSPAN_TRY_ASSIGN(const auto timeout, client_args::optional_int32("timeout", given[1]));
  // none_or_raise turns success into None and an SDK error into the raised exception; an absent
  // timeout reaches the SDK as an empty optional.
  return none_or_raise(contents.client.delete_index(name, timeout));
}

// list_indexes and list_collections.
template <auto kList>
PyResult<PyRef> list_names(const ClientContents& contents) {
  // kList is a member-function pointer on LarkspanClient; check_usable runs first, so in a forked
  // child the error is raised before the SDK is called.
  LARKSPAN_TRY(Client::check_usable(contents));
  LARKSPAN_TRY_ASSIGN(const auto names, errors::into_py_result((contents.client.*kList)()));
  return binding::new_str_list(names);
}

constexpr const char* kNameOnly[] = {"name"};
constexpr binding::Signature kDescribeIndex{"Client.describe_index()", kNameOnly, 1, 1};
constexpr binding::Signature kDescribeCollection{"Client.describe_collection()", kNameOnly, 1, 1};

// describe_index and describe_collection: the named thing's record as an object of Face.
template <auto kDescribe, class Face>
PyResult<PyRef> describe(const ClientContents& contents, Given given) {
  LARKSPAN_TRY_ASSIGN(const std::string name, client_args::text("name", given[0]));
  // Face::Payload must take what the SDK's describe call returns; the record is moved into the new
  // object rather than copied.
  LARKSPAN_TRY_ASSIGN(typename Face::Payload record,
                      errors::into_py_result((contents.client.*kDescribe)(name)));
  return Face::into_py(std::move(record));
}

constexpr const char* kScaleIndexNames[] = {"name", "replicas", "pod_type"};
constexpr binding::Signature kScaleIndex{"Client.scale_index()", kScaleIndexNames, 3, 1};

PyResult<PyRef> scale_index(const ClientContents& contents, Given given) {
  LARKSPAN_TRY_ASSIGN(const std::string name, client_args::text("name", given[0]));
  LARKSPAN_TRY_ASSIGN(auto replicas, client_args::optional_int32("replicas", given[1]));
  LARKSPAN_TRY_ASSIGN(auto pod_type, client_args::optional_text("pod_type", given[2]));
  // pod_type is moved in; name is passed as a view of the local string, which outlives the call.
  return none_or_raise(Client::scale_index_impl(contents, name, replicas, std::move(pod_type)));
}

constexpr const char* kCreateCollectionNames[] = {"name", "source_index"};
constexpr binding::Signature kCreateCollection{"Client.create_collection()", kCreateCollectionNames,
                                               2, 2};

PyResult<PyRef> create_collection(const ClientContents& contents, Given given) {
  LARKSPAN_TRY_ASSIGN(const std::string name, client_args::text("name", given[0]));
  LARKSPAN_TRY_ASSIGN(const std::string source, client_args::text("source_index", given[1]));
  return none_or_raise(contents.client.create_collection(name, source));
}

// Shares kNameOnly with the describe signatures: one parameter, required.
constexpr binding::Signature kDeleteCollection{"Client.delete_collection()", kNameOnly, 1, 1};

PyResult<PyRef> delete_collection(const ClientContents& contents, Given given) {
  LARKSPAN_TRY_ASSIGN(const std::string name, client_args::text("name", given[0]));
  return none_or_raise(contents.client.delete_collection(name));
}

}  // namespace

PyMethodDef* client_methods() {
  // A function-local static, built on the first call, so its storage lasts as long as the type
  // that points at it. Index and get_index both dispatch to get_index; the two list methods read
  // no arguments and are registered directly as METH_NOARGS rather than through Methods::entry.
  static PyMethodDef methods[] = {
      Methods::entry<&kIndex, &get_index<kNameParameter>>("Index", client_docs::kIndex),
      Methods::entry<&kGetIndex, &get_index<kIndexNameParameter>>("get_index",
                                                                  client_docs::kGetIndex),
      Methods::entry<&kCreateIndex, &create_index>("create_index", client_docs::kCreateIndex),
      Methods::entry<&kDeleteIndex, &delete_index>("delete_index", client_docs::kDeleteIndex),
      {"list_indexes", &ClientClass::method_noargs<&list_names<&LarkspanClient::list_indexes>>,
       METH_NOARGS, client_docs::kListIndexes},
      Methods::entry<&kDescribeIndex, &describe<&LarkspanClient::describe_index, PyDb>>(
          "describe_index", client_docs::kDescribeIndex),
      Methods::entry<&kScaleIndex, &scale_index>("scale_index", client_docs::kScaleIndex),
      Methods::entry<&kCreateCollection, &create_collection>("create_collection",
                                                             client_docs::kCreateCollection),
      Methods::entry<&kDescribeCollection,
                     &describe<&LarkspanClient::describe_collection, Collection>>(
          "describe_collection", client_docs::kDescribeCollection),
      {"list_collections",
       &ClientClass::method_noargs<&list_names<&LarkspanClient::list_collections>>, METH_NOARGS,
       client_docs::kListCollections},
      Methods::entry<&kDeleteCollection, &delete_collection>("delete_collection",
                                                             client_docs::kDeleteCollection),
      {nullptr, nullptr, 0, nullptr},
  };
  return methods;
}

}  // namespace larkspan::py
