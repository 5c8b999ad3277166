// The docstrings of the Client's methods, each led by its text signature.
#pragma once

namespace larkspan::py::client_docs {

// The text before "\n--\n\n" is the text signature CPython exposes as __text_signature__ and drops
// from __doc__; $self marks the bound instance. Here the parameter is `name`, the keyword the
// Index entry in client_methods.cpp reads.
inline constexpr char kIndex[] =
    "Index($self, name)\n--\n\n"
    "Index\n"
    "\n"
    "The Index is the main object for working with an index: inserting, updating, fetching and\n"
    "querying vectors. One is made by `get_index` or by `create_index`. This method is a\n"
    "shortcut for `get_index`, kept for backwards compatibility; it will eventually be\n"
    "deprecated.\n"
    "\n"
    "Args:\n"
    "    name (str): The name of an existing index to connect to.\n"
    "\n"
    "Returns:\n"
    "    The Index object.\n";

// The signature names `index_name`, the keyword the get_index entry accepts; Index and get_index
// run the same reader with only the parameter name changed.
inline constexpr char kGetIndex[] =
    "get_index($self, index_name)\n--\n\n"
    "Get an Index object for interacting with a Larkspan index.\n"
    "\n"
    "The Index is the main object for working with an index: inserting, updating, fetching and\n"
    "querying vectors. One is made by `get_index` or by `create_index`.\n"
    "\n"
    "Args:\n"
    "    name (str): The name of an existing index to connect to.\n"
    "\n"
    "Returns:\n"
    "    The Index object.\n";

// The signature line lists nine parameters; `timeout`, the tenth, is accepted all the same.
inline constexpr char kCreateIndex[] =
    "create_index($self, name, dimension, metric=None, replicas=None, shards=None, pods=None, "
    "pod_type=None, metadata_config=None, source_collection=None)\n--\n\n"
    "Creates a new Larkspan index.\n"
    "\n"
    "Args:\n"
    "    name (str): The name of the new index. At most 45 characters.\n"
    "    dimension (int): The dimension of the vectors that will be inserted into the index.\n"
    "    metric (str, optional): The similarity metric: 'euclidean', 'cosine' or "
    "'dotproduct'.\n"
    "        Defaults to 'cosine'.\n"
    "    replicas (int, optional): The number of replicas. Replicas duplicate the index for\n"
    "        higher availability and throughput. Defaults to 1.\n"
    "    shards (int, optional): The number of shards. Defaults to 1.\n"
    "    pods (int, optional): The number of pods of the index, replicas included. Defaults "
    "to 1.\n"
    "    pod_type (str, optional): The pod type: one of `s1`, `p1` or `p2`, followed by `.` "
    "and\n"
    "        one of `x1`, `x2`, `x4` or `x8`. Defaults to p1.x1.\n"
    "    metadata_config (dict, optional): Which metadata fields are indexed. By default all\n"
    "        metadata is indexed; when given, only the named fields are, listed as a JSON "
    "object\n"
    "        whose key \"indexed\" holds the field names, e.g. {\"indexed\": [\"genre\"]}.\n"
    "    source_collection (str, optional): The name of a collection to create the index "
    "from.\n"
    "    timeout (int, optional): How many seconds to wait for the index to be created.\n"
    "        Defaults to 300; -1 returns without waiting.\n"
    "\n"
    "Returns:\n"
    "    Index: The index object, if the index was created.";

// The text signature shows timeout's default as `...`; the method reads an absent timeout as an
// empty optional and passes it unchanged to the SDK's delete_index.
inline constexpr char kDeleteIndex[] =
    "delete_index($self, name, timeout=...)\n--\n\n"
    "Delete an index.\n"
    "\n"
    "Args:\n"
    "    name (str): The name of the index to delete.\n"
    "    timeout (int, optional): How many seconds to wait for the index to be deleted.\n"
    "        Defaults to 300; -1 returns without waiting.\n"
    "\n"
    "Returns:\n"
    "    None";

// Registered as METH_NOARGS, so the signature has only $self; the names come back as a new list of
// str.
inline constexpr char kListIndexes[] =
    "list_indexes($self)\n--\n\n"
    "List all indexes\n"
    "\n"
    "Returns:\n"
    "    list[str]: The names of all indexes of the project.";

// The whole body is indented by one blank more than the others.
inline constexpr char kDescribeIndex[] =
    "describe_index($self, name)\n--\n\n"
    " Describe an index.\n"
    "\n"
    " Args:\n"
    "     name (str): The name of the index to describe.\n"
    "\n"
    " Returns:\n"
    "     DB: An object describing the configuration of the index.";

// replicas and pod_type may be passed by position after name or by keyword; a None for either
// reaches scale_index_impl as an empty optional.
inline constexpr char kScaleIndex[] =
    "scale_index($self, name, replicas=None, pod_type=None)\n--\n\n"
    "Configure an index.\n"
    "\n"
    "Args:\n"
    "    name (str): The name of the index to rescale or configure.\n"
    "    replicas (int, optional): The number of replicas to use for the index.\n"
    "    pod_type (str, optional): The type of pod to use for the index.\n"
    "\n"
    "Returns:\n"
    "    None";

// Both parameters are required: the matching Signature counts two required of two, and no defaults
// appear here.
inline constexpr char kCreateCollection[] =
    "create_collection($self, name, source_index)\n--\n\n"
    "Create a new collection.\n"
    "\n"
    "Args:\n"
    "    name (str): The name of the collection to create.\n"
    "    source_index (str): The name of the index to use as the source of the collection.\n"
    "\n"
    "Returns:\n"
    "    None";

// The returned Collection exposes name, source, vector_count, size and status, as its record table
// in collection.cpp lists them.
inline constexpr char kDescribeCollection[] =
    "describe_collection($self, name)\n--\n\n"
    "Describe a collection\n"
    "\n"
    "Args:\n"
    "    name (str): The name of the collection to describe.\n"
    "\n"
    "Returns:\n"
    "    Collection: The description of the collection.";

// Like list_indexes, a METH_NOARGS entry; both run the same list_names template over different SDK
// calls.
inline constexpr char kListCollections[] =
    "list_collections($self)\n--\n\n"
    "List all collections\n"
    "\n"
    "Returns:\n"
    "    list[str]: The names of all collections of the project.";

// Unlike delete_index there is no timeout parameter; the method returns None once the SDK call
// succeeds and raises its error otherwise.
inline constexpr char kDeleteCollection[] =
    "delete_collection($self, name)\n--\n\n"
    "Delete a collection\n"
    "\n"
    "Args:\n"
    "    name (str): The name of the collection to delete.\n"
    "\n"
    "Returns:\n"
    "    None";

}  // namespace larkspan::py::client_docs
