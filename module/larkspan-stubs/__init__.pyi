# Types of the extension module larkspan, for type checkers (a stub-only package, PEP 561).
#
# Each signature is what the module accepts, which differs from its text signatures in three
# places: create_index takes a tenth parameter, timeout; delete_index's timeout defaults to
# None; upsert and describe_index_stats are methods like the others.
# tests/python/test_type_stubs.py holds this file against the module.
#
# The module reads dicts only (a dict or a subclass); parameters say Mapping so that a
# dict[str, str] held in a variable is accepted too (a dict's value type cannot widen).
#
# Metadata, filters and dict items take any values: what a checker infers for a dict of mixed
# values held in a variable ({"genre": "drama", "year": 1999} is dict[str, object]) names no
# more than object, and the module checks each value itself (ValueError, TypeError). Metadata
# read back is dict[str, Any], so that int(match.metadata["year"]) needs no cast.
import asyncio
from collections.abc import Iterator, Mapping, Sequence
from typing import (Any, Literal, Never, Protocol, Required, SupportsFloat, SupportsIndex,
                    TypeAlias, TypedDict, TypeVar, final, overload, type_check_only)

__all__ = ["Client", "Vector", "SparseValues", "QueryResult", "NamespaceStats", "IndexStats",
           "LarkspanOpError", "Index"]

# A number: anything the interpreter turns into a float (through __float__ or __index__). The
# module keeps vector values as 32-bit floats and metadata numbers as 64-bit floats.
_Number: TypeAlias = SupportsFloat | SupportsIndex

_Item_co = TypeVar("_Item_co", covariant=True)


# An array that the module reads as a sequence, such as a numpy.ndarray: told by its shape, so
# that checking a program needs no numpy. Only one dimension is read: a 2-D matrix is refused
# at run time, which no checker can see.
@type_check_only
class _Array(Protocol[_Item_co]):
    @property
    def ndim(self) -> int: ...
    def __len__(self) -> int: ...
    def __getitem__(self, index: int, /) -> _Item_co: ...
    def __iter__(self) -> Iterator[_Item_co]: ...


# Numbers: a list, tuple, array.array, memoryview, numpy.ndarray, ...; a str is refused. Float
# rows of a memoryview, an array.array or a numpy.ndarray are read in place.
_Floats: TypeAlias = Sequence[_Number] | _Array[_Number]
# Indices of sparse values: integers, in the same containers.
_Indices: TypeAlias = Sequence[SupportsIndex] | _Array[SupportsIndex]

# Metadata or a filter. The module takes for a value text, a boolean, a number, a sequence of
# values (not a str) or a dict of them, nested at will; None is no metadata value.
_Metadata: TypeAlias = Mapping[str, object]
# As the module returns it: numbers as floats, sequences as lists, dicts sorted by key.
_MetadataOut: TypeAlias = dict[str, Any]


@type_check_only
class _SparseValuesDict(TypedDict):
    indices: _Indices
    values: _Floats


@type_check_only
class _VectorDict(TypedDict, total=False):
    id: Required[str]
    values: Required[_Floats]
    sparse_values: _SparseValuesDict
    metadata: _Metadata


class LarkspanOpError(Exception): ...


@final
class SparseValues:
    def __init__(self, indices: _Indices, values: _Floats) -> None: ...
    @property
    def indices(self) -> list[int]: ...
    @property
    def values(self) -> list[float]: ...


@final
class Vector:
    def __init__(self, id: str, values: _Floats, sparse_values: SparseValues | None = None,
                 metadata: _Metadata | None = None) -> None: ...
    @property
    def id(self) -> str: ...
    @property
    def values(self) -> list[float]: ...
    @property
    def sparse_values(self) -> SparseValues | None: ...
    @property
    def metadata(self) -> _MetadataOut | None: ...
    def to_dict(self) -> dict[str, Any]: ...


# One item of Index.upsert: a Vector, (id, values), (id, values, metadata) or a dict.
# _VectorDict names a dict's keys, for editors; a checker takes any dict with str keys, since
# one held in a variable is dict[str, object] to it, and the module checks keys and values.
_UpsertItem: TypeAlias = (Vector | tuple[str, _Floats] | tuple[str, _Floats, _Metadata]
                          | _VectorDict | Mapping[str, object])


# The classes below have no constructor: the module makes their objects, and calling one raises
# TypeError ("No constructor defined"). Their __init__ wants an argument that no value can be,
# so that a checker refuses the call too.
@final
class QueryResult:
    def __init__(self, *, no_constructor: Never) -> None: ...
    @property
    def id(self) -> str: ...
    @property
    def score(self) -> float: ...
    @property
    def values(self) -> list[float] | None: ...
    @property
    def sparse_values(self) -> SparseValues | None: ...
    @property
    def metadata(self) -> _MetadataOut | None: ...
    def to_dict(self) -> dict[str, Any]: ...


@final
class NamespaceStats:
    def __init__(self, *, no_constructor: Never) -> None: ...
    @property
    def vector_count(self) -> int: ...
    def to_dict(self) -> dict[str, Any]: ...


@final
class IndexStats:
    def __init__(self, *, no_constructor: Never) -> None: ...
    @property
    def namespaces(self) -> dict[str, NamespaceStats]: ...
    @property
    def dimension(self) -> int: ...
    @property
    def index_fullness(self) -> float: ...
    @property
    def total_vector_count(self) -> int: ...
    def to_dict(self) -> dict[str, Any]: ...


# Returned by methods but not bound in the module: name them in annotations only.
@final
@type_check_only
class UpsertResponse:
    def __init__(self, *, no_constructor: Never) -> None: ...
    @property
    def upserted_count(self) -> int: ...
    def to_dict(self) -> dict[str, Any]: ...


@final
@type_check_only
class Db:
    def __init__(self, *, no_constructor: Never) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def dimension(self) -> int: ...
    @property
    def metric(self) -> str | None: ...
    @property
    def replicas(self) -> int | None: ...
    @property
    def shards(self) -> int | None: ...
    @property
    def pods(self) -> int | None: ...
    @property
    def source_collection(self) -> str | None: ...
    @property
    def metadata_config(self) -> dict[str, list[str]] | None: ...
    @property
    def pod_type(self) -> str | None: ...
    @property
    def status(self) -> str | None: ...
    def to_dict(self) -> dict[str, Any]: ...


@final
@type_check_only
class Collection:
    def __init__(self, *, no_constructor: Never) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def source(self) -> str: ...
    @property
    def vector_count(self) -> int | None: ...
    @property
    def size(self) -> int | None: ...
    @property
    def status(self) -> str | None: ...
    def to_dict(self) -> dict[str, Any]: ...


@final
class Index:
    def __init__(self, *, no_constructor: Never) -> None: ...
    # With async_req=True, called inside a running event loop: a future of that loop.
    @overload
    def upsert(self, vectors: Sequence[_UpsertItem], namespace: str = "",
               async_req: Literal[False] = False) -> UpsertResponse: ...
    @overload
    def upsert(self, vectors: Sequence[_UpsertItem], namespace: str = "", *,
               async_req: Literal[True]) -> asyncio.Future[UpsertResponse]: ...
    @overload
    def upsert(self, vectors: Sequence[_UpsertItem], namespace: str,
               async_req: Literal[True]) -> asyncio.Future[UpsertResponse]: ...
    @overload
    def upsert(self, vectors: Sequence[_UpsertItem], namespace: str = "",
               async_req: bool = False) -> UpsertResponse | asyncio.Future[UpsertResponse]: ...
    def query(self, top_k: SupportsIndex, values: _Floats | None = None,
              sparse_values: SparseValues | None = None, namespace: str = "",
              filter: _Metadata | None = None, include_values: bool = False,
              include_metadata: bool = False) -> list[QueryResult]: ...
    def query_by_id(self, id: str, top_k: SupportsIndex, namespace: str = "",
                    filter: _Metadata | None = None, include_values: bool = False,
                    include_metadata: bool = False) -> list[QueryResult]: ...
    def describe_index_stats(self, filter: _Metadata | None = None) -> IndexStats: ...
    def fetch(self, ids: Sequence[str], namespace: str = "") -> dict[str, Vector]: ...
    def update(self, id: str, values: _Floats | None = None,
               sparse_values: SparseValues | None = None,
               set_metadata: _Metadata | None = None, namespace: str = "") -> None: ...
    def delete(self, ids: Sequence[str], namespace: str = "") -> None: ...
    # filter has no default, but None is taken: no filter.
    def delete_by_metadata(self, filter: _Metadata | None, namespace: str = "") -> None: ...
    def delete_all(self, namespace: str = "") -> None: ...


# The class, by a name that the method Client.Index does not hide inside Client's body.
_Index: TypeAlias = Index


@final
class Client:
    # Absent or None: LARKSPAN_API_KEY, LARKSPAN_REGION (else "us-west1-gcp"), and the project
    # of the API key, asked of the controller.
    def __init__(self, api_key: str | None = None, region: str | None = None,
                 project_id: str | None = None) -> None: ...
    def Index(self, name: str) -> _Index: ...
    def get_index(self, index_name: str) -> _Index: ...
    # timeout: seconds to wait until the index is ready; None waits 300, -1 does not wait.
    def create_index(self, name: str, dimension: SupportsIndex, metric: str | None = None,
                     replicas: SupportsIndex | None = None, shards: SupportsIndex | None = None,
                     pods: SupportsIndex | None = None, pod_type: str | None = None,
                     metadata_config: Mapping[str, Sequence[str]] | None = None,
                     source_collection: str | None = None,
                     timeout: SupportsIndex | None = None) -> _Index: ...
    def delete_index(self, name: str, timeout: SupportsIndex | None = None) -> None: ...
    def list_indexes(self) -> list[str]: ...
    def describe_index(self, name: str) -> Db: ...
    def scale_index(self, name: str, replicas: SupportsIndex | None = None,
                    pod_type: str | None = None) -> None: ...
    def create_collection(self, name: str, source_index: str) -> None: ...
    def describe_collection(self, name: str) -> Collection: ...
    def list_collections(self) -> list[str]: ...
    def delete_collection(self, name: str) -> None: ...
