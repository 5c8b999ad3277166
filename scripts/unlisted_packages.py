#!/usr/bin/python3
"""Names the Debian packages whose files a traced run used but that setup would not bring.

Usage: unlisted_packages.py ALLOWED_PACKAGES_FILE < "LABEL<TAB>PATH" lines

Each used file is mapped to every package that ships a step of the way to it: a symlink and its
target may come from two packages (libfoo.so from libfoo-dev, libfoo.so.1 from libfoo1), and a
compiled module in __pycache__, made at install time and owned by no package, stands for its .py
file. Prints one line per package missing from ALLOWED_PACKAGES_FILE (one name a line) and the
files under /usr/local that a fresh machine would not have; exits 1 if there is any. A package of
USED_WHERE_PRESENT is named on a line of its own and not counted.
"""
import glob
import os
import re
import sys

# Read by every program whatever it needs (metadata of all installed distributions, path hooks,
# message catalogues, the loader's own configuration), or run when there only to be described
# (pip names the distribution in its user agent): they say nothing about what is needed.
IGNORED = re.compile(r"\.(egg|dist)-info(/|$)|\.pth$|/locale/|^/etc/ld\.so\.|^/usr/lib/locale/"
                     r"|^/usr/bin/lsb_release$")
# Packages that a tool reads because they are installed and does without when they are not:
# their use says nothing about what setup must bring. Package -> why.
USED_WHERE_PRESENT = {
    # Debian's mypy package recommends it. mypy looks for a stub package of every module it
    # meets and reads typeshed's where there is one; its verdict over our programs is the same
    # without them.
    "python3-typeshed": "mypy reads its stubs when it is installed",
}
COMPILED = re.compile(r"^(.*)/__pycache__/([^/.]+)\.cpython-\d+(\.opt-\d)?\.pyc$")
MERGED_USR = ("/bin/", "/sbin/", "/lib/", "/lib32/", "/lib64/", "/libx32/")


def installed_files():
    """Path -> names of the packages that ship it, from dpkg's file lists."""
    owners = {}
    for listing in glob.glob("/var/lib/dpkg/info/*.list"):
        package = os.path.basename(listing)[:-len(".list")].split(":")[0]
        with open(listing, encoding="utf-8", errors="surrogateescape") as lines:
            for line in lines:
                owners.setdefault(line.rstrip("\n"), set()).add(package)
    return owners


def spellings(path):
    """The path as dpkg may list it: with and without the /usr of the merged layout."""
    match = COMPILED.match(path)
    if match:
        path = f"{match.group(1)}/{match.group(2)}.py"
    yield path
    if path.startswith(MERGED_USR):
        yield "/usr" + path
    elif path.startswith("/usr") and path[4:].startswith(MERGED_USR):
        yield path[4:]


def steps(path):
    """The path, each symlink it leads through, and where it ends."""
    for _ in range(40):
        yield path
        if not os.path.islink(path):
            break
        path = os.path.normpath(os.path.join(os.path.dirname(path), os.readlink(path)))
    yield os.path.realpath(path)


def owners_of(path, owners):
    found = set()
    for step in steps(path):
        for spelling in spellings(step):
            found |= owners.get(spelling, set())
    return found


def main():
    with open(sys.argv[1], encoding="utf-8") as listed:
        allowed = set(listed.read().split())
    owners = installed_files()
    missing = {}  # package -> (path, label) of its first use
    foreign = {}  # a file under /usr/local, which no package of this list can bring
    for line in sys.stdin:
        label, _, path = line.rstrip("\n").partition("\t")
        if IGNORED.search(path) or not os.path.isfile(path):
            continue  # folders belong to many packages; vanished files were temporary
        packages = owners_of(path, owners)
        if not packages and path.startswith("/usr/local/"):
            foreign.setdefault(path, label)
        for package in packages - allowed:
            missing.setdefault(package, (path, label))
    for package in sorted(missing.keys() & USED_WHERE_PRESENT.keys()):
        path, label = missing.pop(package)
        print(f"used because it is installed, not needed: {package}"
              f" ({USED_WHERE_PRESENT[package]}; {label}: {path})")
    for package, (path, label) in sorted(missing.items()):
        print(f"needs, but setup does not install: {package} ({label}: {path})")
    for path, label in sorted(foreign.items()):
        print(f"needs a file that no Debian package brings: {path} ({label})")
    return 1 if missing or foreign else 0


if __name__ == "__main__":
    sys.exit(main())
