#!/usr/bin/env python3
"""The layering check (CTest `layering`): no target can include a header of a layer it does not
link, and no source names a header by a path that escapes its layer.

    check_layering.py BUILD_DIR SOURCE_DIR

Each layer's target links no more than LAYER_GRAPH below allows. For every target of the build
(cmake/layering.cmake lists each with the layers it reaches) and with exactly that target's
compile flags (compile_commands.json):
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

# The layers and what each may build on (the rest by way of these); a layer's target must link
# no more than this.
LAYER_GRAPH = {
    "common": set(),
    "runtime": {"common"},
    "h2": {"runtime"},
    "proto": {"common"},
    "grpc": {"h2", "proto"},
    "index_service": {"common"},
    "client_sdk": {"grpc", "index_service"},
    "binding": {"common"},
    "module": {"client_sdk", "binding"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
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
        name, folder, own, reached = line.split("\t")
        targets[name] = {"folder": Path(folder), "own": None if own == "-" else own,
                         "reached": set(filter(None, reached.split(",")))}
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


def below(layer):
    found, pending = set(), list(LAYER_GRAPH.get(layer, ()))
    while pending:
        lower = pending.pop()
        if lower not in found:
            found.add(lower)
            pending += LAYER_GRAPH.get(lower, ())
    return found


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
    failures = escaping_includes(source, layers)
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
