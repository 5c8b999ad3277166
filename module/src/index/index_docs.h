// Docstrings of the Index methods: the text signature, "--", then the documentation.
#pragma once

#include <string>
#include <string_view>

#include "larkspan/common/build_config.h"

namespace larkspan::py::index_docs {

// "{filtering}" stands for the documentation link on metadata filtering (with_links).
inline constexpr const char kUpsert[] =
    "upsert(vectors, namespace='', async_req=False)\n--\n\n"
    "Writes vectors into a namespace. If a new value is upserted for an existing vector id, it\n"
    "overwrites the previous value.\n\n"
    "Args:\n"
    "    vectors: a list of items, each one of\n"
    "        - a Vector object;\n"
    "        - a tuple (id, values) or (id, values, metadata); tuples cannot carry sparse values;\n"
    "        - a dict with the keys 'id', 'values', optionally 'sparse_values' (a dict with\n"
    "          'indices' and 'values') and optionally 'metadata'.\n"
    "    namespace (str): the namespace to write into. Defaults to the default namespace ''.\n"
    "    async_req (bool): when True, return an awaitable instead of blocking.\n\n"
    "Examples:\n"
    "    index.upsert([Vector(id='id1', values=[1.0, 2.0])])\n"
    "    index.upsert([('id1', [1.0, 2.0]), ('id2', [3.0, 4.0], {'genre': 'drama'})])\n"
    "    index.upsert([{'id': 'id1', 'values': [1.0, 2.0],\n"
    "                   'sparse_values': {'indices': [1, 8], 'values': [0.5, 0.2]}}])\n"
    "    index.upsert([Vector(id='id1', values=[1.0]), ('id2', [2.0]), {'id': 'id3', 'values': "
    "[3.0]}])\n\n"
    "Returns:\n"
    "    UpsertResponse with the number of vectors upserted (upserted_count), or with\n"
    "    async_req=True an awaitable giving it.\n";

// Each docstring begins with a text signature that CPython splits off at the "--" line into
// __text_signature__, where $self marks the receiver that inspect.signature leaves out. The
// parameters and their order must match kQueryNames in index_methods.cpp, because arguments are
// matched by those names and not by this text.
inline constexpr const char kQuery[] =
    "query($self, top_k, values=None, sparse_values=None, namespace='', filter=None, "
    "include_values=False, include_metadata=False)\n--\n\n"
    "Searches a namespace with a query vector and returns the ids of the most similar vectors\n"
    "with their similarity scores. To search with the id of a stored vector, see\n"
    "Index.query_by_id().\n\n"
    "Args:\n"
    "    top_k (int): the number of results to return; at least 1.\n"
    "    values (List[float]): the query vector.\n"
    "    sparse_values (SparseValues): the sparse part of the query vector.\n"
    "    namespace (str): the namespace to search. Defaults to ''.\n"
    "    filter (dict): a metadata filter; see {filtering}\n"
    "    include_values (bool): return the vector values of the results. Defaults to False.\n"
    "    include_metadata (bool): return the metadata of the results. Defaults to False.\n\n"
    "Returns:\n"
    "    a list of QueryResult objects.\n";

// This has the same layout as kQuery, without values and sparse_values. Here id and top_k have no
// default; they are the two leading names of kQueryByIdNames. The "at least 1" on top_k is what
// check_top_k enforces, raising a ValueError for 0 or less.
inline constexpr const char kQueryById[] =
    "query_by_id($self, id, top_k, namespace='', filter=None, include_values=False, "
    "include_metadata=False)\n--\n\n"
    "Searches a namespace with the vector stored under an id and returns the ids of the most\n"
    "similar vectors with their similarity scores. To search with a query vector, see\n"
    "Index.query().\n\n"
    "Args:\n"
    "    id (str): the id of the stored vector to search with.\n"
    "    top_k (int): the number of results to return; at least 1.\n"
    "    namespace (str): the namespace to search. Defaults to ''.\n"
    "    filter (dict): a metadata filter; see {filtering}\n"
    "    include_values (bool): return the vector values of the results. Defaults to False.\n"
    "    include_metadata (bool): return the metadata of the results. Defaults to False.\n\n"
    "Returns:\n"
    "    a list of QueryResult objects.\n";

// The only parameter, filter, has a default, which matches kDescribeIndexStats and its zero
// leading names without one. Its {filtering} mark is filled in by with_links like the others.
inline constexpr const char kDescribeIndexStats[] =
    "describe_index_stats(filter=None)\n--\n\n"
    "Returns the vector count of every namespace and the fullness of the index, optionally\n"
    "counting only the vectors that match a filter.\n\n"
    "Args:\n"
    "    filter (dict): a metadata filter; see {filtering}\n\n"
    "Returns:\n"
    "    an IndexStats object.\n";

// ids and namespace are the same two names as kIdsNames, which kDelete shares. The returned dict
// is built by Index::fetch_result_into_py.
inline constexpr const char kFetch[] =
    "fetch($self, ids, namespace='')\n--\n\n"
    "Looks up vectors by id in one namespace.\n\n"
    "Examples:\n"
    "    index.fetch(ids=['id1', 'id2'], namespace='my_namespace')\n"
    "    index.fetch(['id1', 'id2'])\n\n"
    "Args:\n"
    "    ids (List[str]): the ids to fetch.\n"
    "    namespace (str): the namespace to look in. Defaults to ''.\n\n"
    "Returns:\n"
    "    a dict from id to Vector.\n";

// Every parameter after id defaults to None or '', which matches kUpdateNames with its one leading
// name without a default. update reads each optional one through index_args, where absent and None
// both give nullopt.
inline constexpr const char kUpdate[] =
    "update($self, id, values=None, sparse_values=None, set_metadata=None, namespace='')\n--\n\n"
    "Updates one vector. Given values replace the stored ones; set_metadata adds metadata\n"
    "fields or overwrites existing ones.\n\n"
    "Examples:\n"
    "    index.update(id='id1', values=[1.0, 2.0, 3.0], namespace='my_namespace')\n"
    "    index.update(id='id1', set_metadata={'key': 'value'}, namespace='my_namespace')\n"
    "    index.update('id1', values=[1.0, 2.0], sparse_values=SparseValues([1], [0.5]))\n\n"
    "Args:\n"
    "    id (str): the id of the vector to update.\n"
    "    values (List[float]): the new values.\n"
    "    sparse_values (SparseValues): the new sparse values.\n"
    "    set_metadata (dict): the metadata fields to set.\n"
    "    namespace (str): the namespace of the vector. Defaults to ''.\n";

// The result is None because delete_ids hands its outcome to none_or_raise, which gives None on
// success.
inline constexpr const char kDelete[] =
    "delete($self, ids, namespace='')\n--\n\n"
    "Deletes vectors by id from a namespace.\n\n"
    "Args:\n"
    "    ids (List[str]): the ids to delete.\n"
    "    namespace (str): the namespace. Defaults to ''.\n\n"
    "Returns:\n"
    "    None\n";

// filter has no default in the signature, but delete_by_metadata reads it with optional_metadata,
// so filter=None reaches the SDK as nullopt.
inline constexpr const char kDeleteByMetadata[] =
    "delete_by_metadata($self, filter, namespace='')\n--\n\n"
    "Deletes the vectors of a namespace that match a metadata filter.\n\n"
    "Args:\n"
    "    filter (dict): a metadata filter; see {filtering}\n"
    "    namespace (str): the namespace. Defaults to ''.\n\n"
    "Returns:\n"
    "    None\n";

// The only parameter, namespace, defaults to ''. That is the same empty string namespace_text
// gives when the argument is absent.
inline constexpr const char kDeleteAll[] =
    "delete_all($self, namespace='')\n--\n\n"
    "Deletes all vectors of a namespace.\n\n"
    "Args:\n"
    "    namespace (str): the namespace. Defaults to ''.\n\n"
    "Returns:\n"
    "    None\n";

// The docstring with the link put in.
inline std::string with_links(std::string doc) {
  // Every docstring passes through here once, from the static table in index_methods(). A
  // docstring with no mark comes back unchanged.
  static constexpr std::string_view kMark = "{filtering}";
  // Each find resumes at the position just replaced, so every occurrence is filled in. kQuery, for
  // one, has a single mark and takes one replace.
  for (std::size_t at = doc.find(kMark); at != std::string::npos; at = doc.find(kMark, at))
    doc.replace(at, kMark.size(), build_config::kDocsFilteringUrl);
  return doc;
}

}  // namespace larkspan::py::index_docs
