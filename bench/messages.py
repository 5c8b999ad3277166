"""The VectorService protobuf classes, generated from the repo's schema by the test fake's
loader (protoc at run time), so the benchmark and the tests decode with the same classes."""
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "fakes"))

from vector_service_fake import pb  # noqa: E402,F401
