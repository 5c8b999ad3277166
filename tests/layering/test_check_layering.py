"""The layering check (scripts/check_layering.py) refuses each way of breaking the layers, shown on
a copy of the sources or of the build's link graph with one fault put in, and passes both as they
are."""
import importlib.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("LARKSPAN_BUILD_DIR", ROOT / "build")).resolve()
SCRIPT = ROOT / "scripts" / "check_layering.py"


def load_check():
    spec = importlib.util.spec_from_file_location("check_layering", SCRIPT)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


check = load_check()


@pytest.fixture(scope="module")
def targets():
    """The build's link graph, as cmake/layering.cmake wrote it."""
    if not (BUILD / "layering" / "targets.txt").is_file():
        pytest.fail(f"{BUILD} has no layering/targets.txt: set LARKSPAN_BUILD_DIR to a build")
    return check.read_manifest(BUILD)


@pytest.fixture
def tree(tmp_path):
    """A copy of every layer's include/ and src/."""
    for layer in check.LAYER_GRAPH:
        for part in ("include", "src"):
            if (ROOT / layer / part).is_dir():
                shutil.copytree(ROOT / layer / part, tmp_path / layer / part)
    return tmp_path


@pytest.fixture
def graph(monkeypatch):
    """The layer graph, to be changed for one test."""
    changed = {layer: dict(edges) for layer, edges in check.LAYER_GRAPH.items()}
    monkeypatch.setattr(check, "LAYER_GRAPH", changed)
    return changed


def test_the_sources_and_the_build_pass(targets):
    assert check.graph_and_include_failures(ROOT, targets) == []


# A file put into the copy, the one include it holds, and why it is refused.
INJECTED = [
    ("module/src/injected.cpp", '"larkspan/h2/channel.h"',
     "module reaches h2 only through client_sdk: go through it, or build on h2 directly and say "
     "why"),
    ("module/src/injected.cpp", '"larkspan/index_service/apis/configuration.h"',
     "module reaches index_service only through client_sdk: go through it, or build on "
     "index_service directly and say why"),
    ("module/src/injected.cpp", '"larkspan/grpc/connect.h"',
     "module reaches grpc only through client_sdk: go through it, or build on grpc directly "
     "and say why"),
    ("h2/src/injected.cpp", '"larkspan/grpc/unary.h"', "an upward include: grpc builds on h2"),
    ("runtime/include/larkspan/runtime/injected.h", '"larkspan/module/utils/errors.h"',
     "an upward include: module builds on runtime"),
    ("binding/src/injected.cpp", '"larkspan/client_sdk/errors/sdk_error.h"',
     "binding does not build on client_sdk"),
    ("h2/include/larkspan/h2/injected.h", "<nghttp2/nghttp2.h>",
     "h2 builds on nghttp2 PRIVATE: only its sources may include it"),
    ("module/include/larkspan/module/injected.h", "<asio/post.hpp>",
     "module builds on asio PRIVATE: only its sources may include it"),
    ("runtime/src/injected.cpp", "<nghttp2/nghttp2.h>", "runtime does not build on nghttp2"),
    ("proto/src/injected.cpp", "<Python.h>", "proto does not build on python"),
]


@pytest.mark.parametrize("path, spelled, why", INJECTED)
def test_an_include_the_graph_does_not_give_is_refused(tree, targets, path, spelled, why):
    (tree / path).write_text(f"#include {spelled}\n")
    assert check.graph_and_include_failures(tree, targets) == [
        f'{path}: #include "{spelled[1:-1]}": {why}']


# A change to what one layer's target links in the build's graph, and why it is refused.
RELINKED = [
    ("h2", lambda links: links + [("grpc", "PRIVATE")],
     "h2: links grpc, which the layer graph does not let it build on"),
    ("proto", lambda links: links + [("runtime", "PUBLIC")],
     "proto: links runtime, which the layer graph does not let it build on"),
    ("client_sdk", lambda links: [link for link in links if link[0] != "h2"],
     "client_sdk: builds on h2 in the layer graph, yet none of its targets links it"),
    ("grpc", lambda links: [(n, "PRIVATE" if n == "runtime" else v) for n, v in links],
     "grpc: links runtime PRIVATE, the layer graph says PUBLIC"),
    ("index_service", lambda links: [(n, "PUBLIC" if n == "CURL::libcurl" else v)
                                     for n, v in links],
     "index_service: links curl PUBLIC, the layer graph says PRIVATE"),
    ("proto", lambda links: links + [("ZLIB::ZLIB", "PRIVATE")],
     "larkspan_proto: links ZLIB::ZLIB, which is neither a layer nor a library of the layer graph"),
]


@pytest.mark.parametrize("layer, relink, why", RELINKED)
def test_a_link_the_graph_does_not_give_is_refused(targets, layer, relink, why):
    name = next(name for name, target in targets.items() if target["own"] == layer)
    changed = {**targets, name: {**targets[name], "links": relink(targets[name]["links"])}}
    assert check.link_failures(changed) == [why]


def test_a_graph_with_a_cycle_is_refused(graph):
    graph["h2"]["grpc"] = "PRIVATE"
    assert check.graph_failures() == ["layer graph: grpc builds on itself through common, h2, "
                                      "proto, runtime",
                                      "layer graph: h2 builds on itself through common, grpc, "
                                      "proto, runtime"]


def test_a_graph_naming_what_is_not_there_is_refused(graph):
    graph["proto"]["zlib"] = "PRIVATE"
    graph["binding"]["common"] = "INTERFACE"
    assert check.graph_failures() == [
        "layer graph: binding builds on common INTERFACE, neither PUBLIC nor PRIVATE",
        "layer graph: proto builds on zlib, neither a layer nor a library"]


def test_a_public_edge_no_public_header_shows_is_refused(graph):
    graph["h2"]["nghttp2"] = "PUBLIC"
    assert check.include_failures(ROOT) == [
        "h2: builds on nghttp2 PUBLIC in the layer graph, yet none of its public headers "
        "includes it; make it PRIVATE"]


def test_the_check_fails_on_a_tree_with_a_skipped_layer_and_passes_without(tree):
    """The whole check as CTest runs it, on the copy (the compiles still use the build's real
    flags): clean, then with module including an h2 header."""
    def run():
        return subprocess.run([sys.executable, str(SCRIPT), str(BUILD), str(tree)],
                              capture_output=True, text=True, timeout=300)

    clean = run()
    assert clean.returncode == 0, clean.stdout + clean.stderr
    (tree / "module/src/injected.cpp").write_text('#include "larkspan/h2/call_cancel.h"\n')
    broken = run()
    assert broken.returncode == 1
    assert ('LAYERING: module/src/injected.cpp: #include "larkspan/h2/call_cancel.h": module '
            'reaches h2 only through client_sdk: go through it, or build on h2 directly and say '
            'why') in broken.stdout.splitlines()
