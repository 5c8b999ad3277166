#!/usr/bin/env python3
"""The layering check (CTest `layering`): a layer's sources include the headers of its own layer
and of what it builds on directly, no other; no target can include a header of a layer it does
not link; and no source names a header by a path that escapes its layer.

    check_layering.py BUILD_DIR SOURCE_DIR

LAYER_GRAPH below says what each layer builds on directly and which of that its public headers
show. Against it:
  - the CMake graph (cmake/layering.cmake writes each target with what it links itself): a
    layer's targets link exactly what the graph gives it, PUBLIC where the graph says so;
  - every source of a layer (include/ and src/): it includes a header of another layer, or of
    an outside library, only when the layer builds on it directly (an include from further
    below or from above is refused), and a public header only when the layer shows it; and
    what the layer shows, some public header includes.
For every target of the build and with exactly that target's compile flags
(compile_commands.json):
  - its include dirs in the source tree are its own src/, the include/ of a layer it reaches,
    or (tests) its own folders;
  - a one-line source including a public header of each layer it does not reach fails to
    compile, for want of that header; one including a header of its own layer (a test: of the
    highest layer it reaches) compiles;
  - no header of an unreached layer, no private header of another layer and no header spelled
    from the repository root is reachable at all (__has_include, every header).
And in every source of the layers and the tests: no `#include "../..."` and no include spelled
from the repository root.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

PUBLIC, PRIVATE = "PUBLIC", "PRIVATE"

# What each layer builds on directly: layers below it and outside libraries, PUBLIC when its
# public headers show them (so its users get them too), PRIVATE when only its sources use them.
# Its targets link exactly these and its sources include nothing else. Every layer may build on
# common; a link past the layer in between says why in the layer's CMakeLists.txt.
LAYER_GRAPH = {
    "common": {},
    "runtime": {"common": PUBLIC, "asio": PUBLIC},
    "h2": {"common": PUBLIC, "runtime": PUBLIC, "asio": PUBLIC, "openssl": PUBLIC,
           "nghttp2": PRIVATE},
    "proto": {"common": PUBLIC},
    "grpc": {"common": PUBLIC, "h2": PUBLIC, "proto": PUBLIC, "asio": PUBLIC,
             "runtime": PUBLIC},
    "index_service": {"common": PUBLIC, "curl": PRIVATE, "json": PRIVATE},
    "client_sdk": {"common": PUBLIC, "index_service": PUBLIC, "grpc": PUBLIC, "asio": PUBLIC,
                   "h2": PUBLIC, "proto": PUBLIC, "runtime": PUBLIC},
    "binding": {"common": PUBLIC, "python": PUBLIC},
    "module": {"binding": PUBLIC, "client_sdk": PUBLIC, "common": PRIVATE, "asio": PRIVATE,
               "python": PRIVATE, "runtime": PRIVATE, "proto": PRIVATE},
}
# The outside libraries: the CMake targets that are each, and how its headers are spelled.
LIBRARIES = {
    "asio": ({"larkspan_asio"}, re.compile(r"asio(\.hpp$|/)")),
    "openssl": ({"OpenSSL::SSL", "OpenSSL::Crypto"}, re.compile(r"openssl/")),
    "nghttp2": ({"PkgConfig::NGHTTP2"}, re.compile(r"nghttp2/")),
    "curl": ({"CURL::libcurl"}, re.compile(r"curl/")),
    "json": ({"nlohmann_json::nlohmann_json"}, re.compile(r"nlohmann/")),
    "python": ({"Python3::Module"}, re.compile(r"Python\.h$")),
}
# Linked for its compile flags, by every layer.
FLAG_TARGETS = {"larkspan_build_flags"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ANY_INCLUDE = re.compile(r'^\s*#\s*include\s+["<]([^">]+)[">]', re.M)
INCLUDE_DIR_FLAGS = ("-I", "-isystem", "-iquote", "-idirafter")


def layers_of(source):
    layers = {}
    for entry in sorted(source.iterdir()):
        public = entry / "include" / "larkspan" / entry.name
        if public.is_dir():
            layers[entry.name] = {
                "public": sorted(str(p.relative_to(public)) for p in public.rglob("*.h")),
                "private": sorted(str(p.relative_to(entry / "src"))
                                  for p in (entry / "src").rglob("*.h")),
            }
    return layers


def read_manifest(build):
    targets = {}
    for line in (build / "layering" / "targets.txt").read_text().splitlines():
        name, folder, own, reached, links = line.split("\t")
        targets[name] = {"folder": Path(folder), "own": None if own == "-" else own,
                         "reached": set(filter(None, reached.split(","))),
                         "links": [tuple(link.rsplit(":", 1)) for link in links.split(",") if link]}
    return targets


def compile_flags(build):
    """Each target's flags, from the first of its sources: the command without its output,
    dependency file and source."""
    flags = {}
    for entry in json.loads((build / "compile_commands.json").read_text()):
        match = re.search(r"CMakeFiles/([^/]+)\.dir/", entry.get("output", entry["command"]))
        if not match or match.group(1) in flags:
            continue
        args = entry.get("arguments") or shlex.split(entry["command"])
        kept, skip = [], False
        for arg in args:
            if skip:
                skip = False
            elif arg in ("-o", "-MT", "-MF", "-MQ"):
                skip = True
            elif arg in ("-c", "-MD", "-MMD") or arg == entry["file"]:
                continue
            else:
                kept.append(arg)
        flags[match.group(1)] = (kept, entry["directory"])
    return flags


def include_dirs(args, cwd):
    dirs = []
    for i, arg in enumerate(args):
        if arg in INCLUDE_DIR_FLAGS and i + 1 < len(args):
            dirs.append(args[i + 1])
            continue
        for flag in INCLUDE_DIR_FLAGS:
            if arg.startswith(flag) and len(arg) > len(flag):
                dirs.append(arg[len(flag):])
                break
    return {Path(cwd, d).resolve() for d in dirs}


def run(args, cwd, text):
    with tempfile.TemporaryDirectory() as empty:  # nothing beside the probe to be found
        probe = Path(empty, "probe.cpp")
        probe.write_text(text)
        done = subprocess.run([*args, str(probe)], cwd=cwd, capture_output=True, text=True)
    return done.returncode, done.stdout + done.stderr


def layer_edges(layer):
    """The layers `layer` builds on directly."""
    return {name for name in LAYER_GRAPH.get(layer, {}) if name in LAYER_GRAPH}


def below(layer):
    found, pending = set(), list(layer_edges(layer))
    while pending:
        lower = pending.pop()
        if lower not in found:
            found.add(lower)
            pending += layer_edges(lower)
    return found


def graph_failures():
    """The graph itself names only layers and libraries, and no layer ends up on top of itself."""
    failures = []
    for layer, edges in sorted(LAYER_GRAPH.items()):
        for name, visibility in sorted(edges.items()):
            if name not in LAYER_GRAPH and name not in LIBRARIES:
                failures.append(f"layer graph: {layer} builds on {name}, neither a layer nor a "
                                f"library")
            if visibility not in (PUBLIC, PRIVATE):
                failures.append(f"layer graph: {layer} builds on {name} {visibility}, neither "
                                f"{PUBLIC} nor {PRIVATE}")
        if layer in below(layer):
            failures.append(f"layer graph: {layer} builds on itself through "
                            f"{', '.join(sorted(below(layer) - {layer}))}")
    return failures


def link_failures(targets):
    """What the targets of each layer link themselves, against the layer graph."""
    library_of = {t: name for name, (cmake_targets, _) in LIBRARIES.items() for t in cmake_targets}
    linked, failures = {}, []
    for target_name, target in sorted(targets.items()):
        own = target["own"]
        if not own or own not in LAYER_GRAPH:
            continue  # a test, or a layer check_target reports
        links = linked.setdefault(own, {})
        for dep, visibility in target["links"]:
            if dep == own or dep in FLAG_TARGETS:
                continue
            name = dep if dep in LAYER_GRAPH else library_of.get(dep)
            if name is None:
                failures.append(f"{target_name}: links {dep}, which is neither a layer nor a "
                                f"library of the layer graph")
            elif links.get(name) != PUBLIC:  # one library's targets: PUBLIC if any is
                links[name] = visibility
    for layer, links in sorted(linked.items()):
        graph = LAYER_GRAPH[layer]
        for name in sorted(set(links) | set(graph)):
            if name not in graph:
                failures.append(f"{layer}: links {name}, which the layer graph does not let it "
                                f"build on")
            elif name not in links:
                failures.append(f"{layer}: builds on {name} in the layer graph, yet none of its "
                                f"targets links it")
            elif links[name] != graph[name]:
                failures.append(f"{layer}: links {name} {links[name]}, the layer graph says "
                                f"{graph[name]}")
    return failures


def built_on(spelled):
    """The layer or library whose header an include names; None for the system's and a file's
    own folder's."""
    parts = spelled.split("/")
    if parts[0] == "larkspan" and len(parts) > 2:
        return parts[1]
    return next((name for name, (_, header) in LIBRARIES.items() if header.match(spelled)), None)


def include_problem(layer, name, public):
    """Why a source of `layer` (a public header when `public`) may not include a header of
    `name`; None when it may."""
    edges = LAYER_GRAPH[layer]
    if name in edges:
        if public and edges[name] == PRIVATE:
            return f"{layer} builds on {name} {PRIVATE}: only its sources may include it"
        return None
    if name in LAYER_GRAPH and layer in below(name):
        return f"an upward include: {name} builds on {layer}"
    if name in below(layer):
        between = ", ".join(sorted(m for m in layer_edges(layer) if name in below(m)))
        return (f"{layer} reaches {name} only through {between}: go through it, or build on "
                f"{name} directly and say why")
    return f"{layer} does not build on {name}"


def include_failures(source):
    """Each layer's includes of other layers and of libraries, against the layer graph; and
    what the graph has it show, one of its public headers must include."""
    failures = []
    for layer, edges in sorted(LAYER_GRAPH.items()):
        shown = set()
        for part in ("include", "src"):
            folder = source / layer / part
            for path in sorted(folder.rglob("*")) if folder.is_dir() else ():
                if path.suffix not in (".cpp", ".h") or not path.is_file():
                    continue
                for spelled in ANY_INCLUDE.findall(path.read_text(errors="replace")):
                    name = built_on(spelled)
                    if name is None or name == layer:
                        continue
                    if part == "include":
                        shown.add(name)
                    problem = include_problem(layer, name, part == "include")
                    if problem:
                        failures.append(f'{path.relative_to(source)}: #include "{spelled}": '
                                        f'{problem}')
        for name in sorted(n for n, v in edges.items() if v == PUBLIC and n not in shown):
            failures.append(f"{layer}: builds on {name} {PUBLIC} in the layer graph, yet none of "
                            f"its public headers includes it; make it {PRIVATE}")
    return failures


def graph_and_include_failures(source, targets):
    """All the check but the compiles: the layer graph against itself, the CMake graph and the
    sources."""
    return graph_failures() + link_failures(targets) + include_failures(source)


def check_target(name, target, flags, layers, source, build, depth):
    args, cwd = flags
    failures = []
    own, reached = target["own"], target["reached"]
    if own and own not in LAYER_GRAPH:
        failures.append(f"layer {own} is not in the layer graph of {Path(__file__).name}")
    elif own and reached - {own} - below(own):
        failures.append(f"links {', '.join(sorted(reached - {own} - below(own)))}, which the "
                        f"layer graph does not let {own} build on")
    unreached = sorted(set(layers) - reached)

    # Its include dirs.
    allowed_dirs = {source / layer / "include" for layer in reached}
    if own:
        allowed_dirs.add(source / own / "src")
    for d in include_dirs(args, cwd):
        inside = (source in d.parents or d == source) and build not in (d, *d.parents)
        if not inside or d in allowed_dirs:
            continue
        if not own and target["folder"] in (d, *d.parents):
            continue  # a test's own folders
        failures.append(f"include dir {d} is neither its own nor of a layer it links")

    # One-line sources: a forbidden include must not compile, an allowed one must.
    compile_only = [*args, "-fsyntax-only"]
    probes = []
    for layer in unreached:
        if layers[layer]["public"]:
            probes.append((layer, False, representative(source, layer, layers[layer]["public"])))
    top = own or max(reached & set(layers), key=lambda layer: (depth[layer], layer))
    probes.append((top, True, representative(source, top, layers[top]["public"])))
    for layer, allowed, header in probes:
        line = f'#include "larkspan/{layer}/{header}"\n'
        code, output = run(compile_only, cwd, line)
        if allowed and code != 0:
            failures.append(f"{line.strip()} does not compile, yet it links {layer}:\n{output}")
        # Refused only when the probe's own include is not found (not a later one).
        not_found = re.search(r"probe\.cpp:1:\d+: fatal error: '?larkspan/" + re.escape(
            f"{layer}/{header}") + r"('? file not found|: No such file or directory)", output)
        if not allowed and not not_found:
            failures.append(f"{line.strip()} is found, yet it does not link {layer}")

    # Every header that must be out of reach.
    spellings = []
    for layer, headers in layers.items():
        for header in headers["public"]:
            spellings.append(f"{layer}/include/larkspan/{layer}/{header}")
            if layer not in reached:
                spellings.append(f"larkspan/{layer}/{header}")
        for header in headers["private"]:
            spellings.append(f"{layer}/src/{header}")
    sweep = "".join(f'#if __has_include("{s}")\nREACHABLE {s}\n#endif\n' for s in spellings)
    code, output = run([*args, "-E", "-P"], cwd, sweep)
    if code != 0:
        failures.append(f"the reachability sweep did not preprocess:\n{output}")
    failures += [f"reaches {m}" for m in re.findall(r"^REACHABLE (\S+)", output, re.M)]
    return name, len(probes) + 1, failures


def representative(source, layer, headers):
    """The smallest public header: quick to compile."""
    root = source / layer / "include" / "larkspan" / layer
    return min(headers, key=lambda h: ((root / h).stat().st_size, h))


def escaping_includes(source, layers):
    """Includes that climb out with ../ or name a file from the repository root."""
    folders = [source / layer for layer in layers]
    folders += [source / "tests" / sub for sub in ("cpp", "fuzz", "testext")]
    top = {p.name for p in source.iterdir() if p.is_dir()}
    failures = []
    for folder in folders:
        for path in sorted(folder.rglob("*")):
            if path.suffix not in (".cpp", ".h") or not path.is_file():
                continue
            for spelled in INCLUDE.findall(path.read_text(errors="replace")):
                parts = spelled.split("/")
                from_root = parts[0] in top and (
                    (source / spelled).is_file() or (len(parts) > 1 and parts[1] in ("include",
                                                                                    "src")))
                if ".." in parts or "." in parts or from_root:
                    failures.append(f'{path.relative_to(source)}: #include "{spelled}"')
    return failures


def main():
    build, source = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    layers = layers_of(source)
    targets = read_manifest(build)
    flags = compile_flags(build)
    failures = escaping_includes(source, layers) + graph_and_include_failures(source, targets)
    missing = sorted(set(targets) - set(flags))
    jobs = max(2, os.cpu_count() or 2)
    # How many layers a layer's own target reaches: the allowed probe of a test is its top one.
    depth = {t["own"]: len(t["reached"]) for t in targets.values() if t["own"]}
    compiles = 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        checks = [pool.submit(check_target, name, targets[name], flags[name], layers, source,
                              build, depth)
                  for name in sorted(targets) if name in flags]
        for check in checks:
            name, count, target_failures = check.result()
            compiles += count
            failures += [f"{name}: {f}" for f in target_failures]
    for name in missing:
        print(f"{name}: no compile command (no sources of its own), not checked")
    checked = len(targets) - len(missing)
    if checked == 0:
        failures.append("no target was checked")
    for failure in failures:
        print(f"LAYERING: {failure}")
    print(f"{checked} targets, {len(layers)} layers, {compiles} probe compiles: "
          f"{'FAILED' if failures else 'ok'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
