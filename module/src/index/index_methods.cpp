// The Index methods: arguments read in parameter order under an exclusive borrow, one SDK
// operation driven to its end on the calling thread, the result as Python objects.
#include <cstddef>
#include <optional>
#include <stdexcept>

#include "client/client_args.h"
#include "data_types/upsert_items.h"
#include "index/asyncio_upsert.h"
#include "index/block.h"
#include "index/in_place_values.h"
#include "index/index.h"
#include "index/index_args.h"
#include "index/index_docs.h"
#include "larkspan/binding/args.h"
#include "larkspan/binding/new_objects.h"
#include "larkspan/module/data_types/index_stats.h"
#include "larkspan/module/data_types/query_result.h"
#include "larkspan/module/data_types/upsert_response.h"
#include "larkspan/runtime/bridge.h"
#include "utils/methods.h"

namespace larkspan::py {
namespace {

using Given = PyObject* const*;
using Methods = methods::MethodsOf<Index, methods::Borrow::kExclusive, 7>;
using methods::none_or_raise;

// A failed SDK outcome becomes its raised error. Otherwise this makes the list of QueryResult
// objects, using the index's metadata_strs.
PyResult<PyRef> results_or_raise(PyResult<std::vector<larkspan::QueryResult>> outcome,
                                 const MetadataStrs& strs) {
  LARKSPAN_TRY_ASSIGN(auto results, std::move(outcome));
  return query_result_list(std::move(results), strs);
}

// This runs only after every argument has been read, so a wrongly typed later argument is reported
// before a bad top_k. top_k=0 or -3 gives a ValueError, the class errors.cpp maps
// SdkError::ValueError to.
PyResult<void> check_top_k(std::int32_t top_k) {
  if (top_k < 1)
    return Err<PyErr>{errors::to_py_err(SdkError::ValueError{"top_k must be greater than 0"})};
  return Ok{};
}

constexpr const char* kUpsertNames[] = {"vectors", "namespace", "async_req"};
// 3 is the length of kUpsertNames and must not exceed the 7 of Methods, as MethodsOf::method
// static_asserts. The last number matches the leading names that have no default in the
// docstrings: 1 here, 2 for query_by_id.
constexpr binding::Signature kUpsert{"Index.upsert()", kUpsertNames, 3, 1};

// This takes the Guard rather than the contents, which makes it a ReleasingBody in MethodsOf, so
// it can end the exclusive borrow before returning. All three arguments are read, in parameter
// order, before the index is cloned.
PyResult<PyRef> upsert(Methods::Guard& borrowed, Given given) {
  IndexContents& contents = *borrowed;
  LARKSPAN_TRY_ASSIGN(auto items,
                      binding::with_argument_name("vectors", UpsertItems::read(given[0])));
  LARKSPAN_TRY_ASSIGN(std::string namespace_, index_args::namespace_text(given[1]));
  LARKSPAN_TRY_ASSIGN(const bool async_req, index_args::boolean("async_req", given[2]));
  // The clone is made while the borrow is still held. After the release below, only the clone and
  // the encoded request are used.
  index::Index clone = contents.index.clone();
  // The items are encoded for the namespace only after both other arguments have been read without
  // error. A failure here becomes a Python error through into_py_result.
  LARKSPAN_TRY_ASSIGN(auto request, errors::into_py_result(std::move(items).finish(namespace_)));
  if (async_req) {
    // The asyncio steps run Python code, where another thread may take over and use this
    // Index; the clone is all the upsert needs from here on.
    borrowed.release();
    // From here on contents must not be touched, since the borrow has ended.
    return asyncio_upsert(std::move(clone), std::move(request));
  }

  // The first upsert of either form builds the bridge runtime. The operation itself runs on
  // the Client's runtime, whose workers never wait for the interpreter lock: the bridge's may,
  // completing asyncio upserts, while this thread holds it.
  if (auto bridge = runtime::bridge_runtime(); !bridge.ok())
    throw std::runtime_error("cannot build the bridge runtime: " + bridge.error().message);
  // block_on runs the clone's upsert through contents.runtime_handle and waits for it. The lambda
  // captures request by reference, which holds because block_on returns before request goes out of
  // scope.
  LARKSPAN_TRY_ASSIGN(auto response, block_on(contents.runtime_handle, [&] {
                        return clone.upsert_encoded(std::move(request));
                      }));
  return UpsertResponse::into_py(response);
}

constexpr const char* kQueryNames[] = {"top_k",  "values",         "sparse_values",   "namespace",
                                       "filter", "include_values", "include_metadata"};
constexpr binding::Signature kQuery{"Index.query()", kQueryNames, 7, 1};

// The values of a float buffer are read where they lie as the request is encoded; the buffer is
// held until the call has ended, and let go before any result is made.
PyResult<std::vector<larkspan::QueryResult>> query_matches(IndexContents& contents, Given given) {
  LARKSPAN_TRY_ASSIGN(const std::int32_t top_k, client_args::int32("top_k", given[0]));
  // This is built from the values slot and the filter slot. When it converts to true, the values
  // are read from the buffer, and given[1] is never extracted into a vector.
  const index_args::InPlaceValues in_place(given[1], given[4]);
  std::optional<std::vector<float>> values;
  if (!in_place) {
    // This is reached only without an in-place buffer; otherwise values stays nullopt and the
    // query below uses in_place.floats() instead.
    LARKSPAN_TRY_ASSIGN(values, index_args::optional_values("values", given[1]));
  }
  LARKSPAN_TRY_ASSIGN(auto sparse, index_args::optional_sparse_values("sparse_values", given[2]));
  // Slots 3 to 6 are namespace, filter, include_values and include_metadata, the layout
  // query_options expects.
  LARKSPAN_TRY_ASSIGN(auto options, index_args::query_options(given + 3));
  LARKSPAN_TRY(check_top_k(top_k));
  index::Index& index = contents.index;
  // Both branches call index.query with the same arguments except the values: either the floats
  // read where they lie, or the extracted optional vector.
  return block_on(contents.runtime_handle, [&] {
    return in_place ? index.query(std::move(options.namespace_), in_place.floats(),
                                  std::move(sparse), top_k, std::move(options.filter),
                                  options.include_values, options.include_metadata)
                    : index.query(std::move(options.namespace_), std::move(values),
                                  std::move(sparse), top_k, std::move(options.filter),
                                  options.include_values, options.include_metadata);
  });
}

// query_matches has returned, and its InPlaceValues is destroyed, before results_or_raise makes
// any Python object.
PyResult<PyRef> query(IndexContents& contents, Given given) {
  return results_or_raise(query_matches(contents, given), contents.metadata_strs);
}

constexpr const char* kQueryByIdNames[] = {"id",     "top_k",          "namespace",
                                           "filter", "include_values", "include_metadata"};
constexpr binding::Signature kQueryById{"Index.query_by_id()", kQueryByIdNames, 6, 2};

// id and top_k come first, so query_options starts at given + 2. As in query, top_k is checked
// only after the options have been read.
PyResult<PyRef> query_by_id(IndexContents& contents, Given given) {
  LARKSPAN_TRY_ASSIGN(std::string id, client_args::text("id", given[0]));
  LARKSPAN_TRY_ASSIGN(const std::int32_t top_k, client_args::int32("top_k", given[1]));
  LARKSPAN_TRY_ASSIGN(auto options, index_args::query_options(given + 2));
  LARKSPAN_TRY(check_top_k(top_k));
  return results_or_raise(block_on(contents.runtime_handle,
                                   [&] {
                                     return contents.index.query_by_id(
                                         std::move(options.namespace_), std::move(id), top_k,
                                         std::move(options.filter), options.include_values,
                                         options.include_metadata);
                                   }),
                          contents.metadata_strs);
}

constexpr const char* kFilterOnly[] = {"filter"};
// Its one parameter is optional, so a call with no arguments passes nullopt as the filter.
constexpr binding::Signature kDescribeIndexStats{"Index.describe_index_stats()", kFilterOnly, 1, 0};

PyResult<PyRef> describe_index_stats(IndexContents& contents, Given given) {
  LARKSPAN_TRY_ASSIGN(auto filter, index_args::optional_metadata("filter", given[0]));
  LARKSPAN_TRY_ASSIGN(auto stats, block_on(contents.runtime_handle, [&] {
                        return contents.index.describe_index_stats(std::move(filter));
                      }));
  return IndexStats::into_py(std::move(stats));
}

constexpr const char* kIdsNames[] = {"ids", "namespace"};
constexpr binding::Signature kFetch{"Index.fetch()", kIdsNames, 2, 1};

// ids are read before namespace, so when both are wrong the error names ids. The result becomes a
// dict only after block_on has finished.
PyResult<PyRef> fetch(IndexContents& contents, Given given) {
  LARKSPAN_TRY_ASSIGN(auto ids, index_args::ids("ids", given[0]));
  LARKSPAN_TRY_ASSIGN(std::string namespace_, index_args::namespace_text(given[1]));
  LARKSPAN_TRY_ASSIGN(auto result, block_on(contents.runtime_handle, [&] {
                        return contents.index.fetch(std::move(namespace_), std::move(ids));
                      }));
  return Index::fetch_result_into_py(std::move(result));
}

constexpr const char* kUpdateNames[] = {"id", "values", "sparse_values", "set_metadata",
                                        "namespace"};
constexpr binding::Signature kUpdate{"Index.update()", kUpdateNames, 5, 1};

// Only id is required. Each other argument that is absent or None reaches index.update as nullopt,
// or as the empty string in the case of namespace.
PyResult<PyRef> update(IndexContents& contents, Given given) {
  LARKSPAN_TRY_ASSIGN(std::string id, client_args::text("id", given[0]));
  LARKSPAN_TRY_ASSIGN(auto values, index_args::optional_values("values", given[1]));
  LARKSPAN_TRY_ASSIGN(auto sparse, index_args::optional_sparse_values("sparse_values", given[2]));
  LARKSPAN_TRY_ASSIGN(auto set_metadata, index_args::optional_metadata("set_metadata", given[3]));
  LARKSPAN_TRY_ASSIGN(std::string namespace_, index_args::namespace_text(given[4]));
  return none_or_raise(block_on(contents.runtime_handle, [&] {
    return contents.index.update(std::move(id), std::move(values), std::move(sparse),
                                 std::move(set_metadata), std::move(namespace_));
  }));
}

// This shares kIdsNames with kFetch: both take ids then namespace, with only ids required.
constexpr binding::Signature kDelete{"Index.delete()", kIdsNames, 2, 1};

// The function is named delete_ids because delete is a C++ keyword; Python still sees the method
// as delete, through the table below.
PyResult<PyRef> delete_ids(IndexContents& contents, Given given) {
  LARKSPAN_TRY_ASSIGN(auto ids, index_args::ids("ids", given[0]));
  LARKSPAN_TRY_ASSIGN(std::string namespace_, index_args::namespace_text(given[1]));
  return none_or_raise(block_on(contents.runtime_handle, [&] {
    return contents.index.delete_ids(std::move(ids), std::move(namespace_));
  }));
}

constexpr const char* kDeleteByMetadataNames[] = {"filter", "namespace"};
constexpr binding::Signature kDeleteByMetadata{"Index.delete_by_metadata()", kDeleteByMetadataNames,
                                               2, 1};

PyResult<PyRef> delete_by_metadata(IndexContents& contents, Given given) {
  // filter is read through optional_metadata, so filter=None is passed on as nullopt even though
  // the parameter has no default.
  LARKSPAN_TRY_ASSIGN(auto filter, index_args::optional_metadata("filter", given[0]));
  LARKSPAN_TRY_ASSIGN(std::string namespace_, index_args::namespace_text(given[1]));
  return none_or_raise(block_on(contents.runtime_handle, [&] {
    return contents.index.delete_by_metadata(std::move(filter), std::move(namespace_));
  }));
}

constexpr const char* kNamespaceOnly[] = {"namespace"};
// namespace is optional here, so delete_all() with no arguments passes the empty namespace '' that
// namespace_text gives.
constexpr binding::Signature kDeleteAll{"Index.delete_all()", kNamespaceOnly, 1, 0};

PyResult<PyRef> delete_all(IndexContents& contents, Given given) {
  LARKSPAN_TRY_ASSIGN(std::string namespace_, index_args::namespace_text(given[0]));
  return none_or_raise(block_on(contents.runtime_handle,
                                [&] { return contents.index.delete_all(std::move(namespace_)); }));
}

}  // namespace

PyMethodDef* index_methods() {
  // These strings are built once, on the first call, and kept static because the method table
  // holds only their c_str() pointers, which must stay valid for as long as the table is used.
  // docs[i] must stay in step with the i-th entry below.
  static const std::string docs[] = {
      index_docs::with_links(index_docs::kUpsert),
      index_docs::with_links(index_docs::kQuery),
      index_docs::with_links(index_docs::kQueryById),
      index_docs::with_links(index_docs::kDescribeIndexStats),
      index_docs::with_links(index_docs::kFetch),
      index_docs::with_links(index_docs::kUpdate),
      index_docs::with_links(index_docs::kDelete),
      index_docs::with_links(index_docs::kDeleteByMetadata),
      index_docs::with_links(index_docs::kDeleteAll),
  };
  // The all-null entry ends the table, as CPython requires of a PyMethodDef array. Because the
  // table is static, the same one is returned on every call.
  static PyMethodDef methods[] = {
      Methods::entry<&kUpsert, &upsert>("upsert", docs[0].c_str()),
      Methods::entry<&kQuery, &query>("query", docs[1].c_str()),
      Methods::entry<&kQueryById, &query_by_id>("query_by_id", docs[2].c_str()),
      Methods::entry<&kDescribeIndexStats, &describe_index_stats>("describe_index_stats",
                                                                  docs[3].c_str()),
      Methods::entry<&kFetch, &fetch>("fetch", docs[4].c_str()),
      Methods::entry<&kUpdate, &update>("update", docs[5].c_str()),
      Methods::entry<&kDelete, &delete_ids>("delete", docs[6].c_str()),
      Methods::entry<&kDeleteByMetadata, &delete_by_metadata>("delete_by_metadata",
                                                              docs[7].c_str()),
      Methods::entry<&kDeleteAll, &delete_all>("delete_all", docs[8].c_str()),
      {nullptr, nullptr, 0, nullptr},
  };
  return methods;
}

}  // namespace larkspan::py
