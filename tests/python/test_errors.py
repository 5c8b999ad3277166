"""Every SdkError variant reaches Python with its class and its exact text."""
import pytest

import _larkspan_testing as testing
import larkspan

API_KEYS = "https://docs.larkspan.io/docs/api-keys"
METADATA_TYPES = "https://docs.larkspan.io/docs/metadata-types"

CASES = [
    (("InvalidArgument", "dimension", 'a"b'), ValueError,
     'Invalid value for argument dimension: "a\\"b")'),
    (("ValueError", "top_k must be greater than 0"), ValueError,
     "`top_k must be greater than 0`"),
    (("MissingKey", 3, "values"), ValueError, "Error in vector number 3: Missing key 'values'"),
    (("UnexpectedValueType", 0, "metadata", "dict", "None"), ValueError,
     "Error in vector number 0: Found unexpected value for 'metadata'. Expected a dict, "
     "found: None"),
    (("ControllerConnectionError", "us-west1-gcp", "timed out"), ConnectionError,
     "Failed to connect to Larkspan's controller on region us-west1-gcp. Please verify client "
     f"configuration: API key, region and project_id. See more info: {API_KEYS}\n"
     "Underlying Error: timed out"),
    (("IndexConnectionError", "films", "transport error"), ConnectionError,
     "Failed to connect to index 'films'. Please verify that an index with that name exists "
     "using `client.list_indexes()`. \nUnderlying Error: transport error"),
    (("GrpcStatus", 14, "x", b""), larkspan.LarkspanOpError,
     'status: Unavailable, message: "x", details: [], metadata: {}'),
    (("GrpcStatus", 5, "no\nsuch", b"\x08\x01", [("server", "fake")]), larkspan.LarkspanOpError,
     'status: NotFound, message: "no\\nsuch", details: [8, 1], metadata: {"server": "fake"}'),
    (("IoError", 2), OSError, "No such file or directory (os error 2)"),
    (("UnsupportedMetadataValue", "None"), ValueError,
     f"Unsupported metadata value None. Please see {METADATA_TYPES} for allowed metadata types"),
    (("UnsupportedMetadataValueForKey", "genre", "empty"), ValueError,
     "Unsupported metadata value for key genre: found value of type empty. Please see "
     f"{METADATA_TYPES} for allowed metadata types"),
    (("RuntimeError", ""), RuntimeError, "``"),
    (("OperationFailed", "500 Internal Server Error", "boom"), larkspan.LarkspanOpError,
     "Operation failed with error code 500 Internal Server Error. \nUnderlying Error: boom"),
    (("ResponseParseError",), larkspan.LarkspanOpError, "Failed to parse response contents"),
    (("JsonError", "EOF while parsing a value at line 1 column 0"), larkspan.LarkspanOpError,
     "EOF while parsing a value at line 1 column 0"),
    (("KeyboardInterrupt", "Interrupted"), KeyboardInterrupt, "`Interrupted`"),
]


@pytest.mark.parametrize("fields,cls,text", CASES, ids=[c[0][0] for c in CASES])
def test_variant_class_and_text(fields, cls, text):
    with pytest.raises(BaseException) as info:
        testing.raise_sdk_error(*fields)
    assert type(info.value) is cls
    assert info.value.args == (text,)
    assert str(info.value) == text


def test_keyboard_interrupt_is_not_an_exception():
    with pytest.raises(KeyboardInterrupt):
        try:
            testing.raise_sdk_error("KeyboardInterrupt", "x")
        except Exception:  # must not catch it
            pytest.fail("KeyboardInterrupt was caught as an Exception")


def test_cpp_exception_becomes_unexpected_failure():
    with pytest.raises(BaseException) as info:
        testing.throw_internal("failed to create type object for Db")
    failure = info.value
    assert not isinstance(failure, Exception)
    assert str(failure) == "failed to create type object for Db"
    assert type(failure).__name__ == "UnexpectedFailure"

    with pytest.raises(type(failure)) as info:
        testing.throw_internal("")  # not a std::exception: a generic text
    assert str(info.value)
