"""Builds the extension for pip with the project's own CMake build: the module alone (no tests,
no fuzzers), optimised and stripped, installed with its type stubs into the tree that the wheel
is made of.

    python3 -m pip install --no-build-isolation .

An editable install (pip install -e) is refused: see CMakeBuild.run.

Metadata is in pyproject.toml. LARKSPAN_CMAKE_ARGS (split at blanks) adds -D settings, e.g.
LARKSPAN_CMAKE_ARGS="-DLARKSPAN_SERVICE_DOMAIN=example.org".
"""
import os
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = Path(__file__).resolve().parent


class CMakeBuild(build_ext):
    def run(self):
        # An editable install would leave the module in the source tree, and no stubs where a
        # checker finds them.
        if self.inplace or getattr(self, "editable_mode", False):
            sys.exit("larkspan does not support an editable install (pip install -e) or an "
                     "in-place build: install with `python3 -m pip install "
                     "--no-build-isolation .` (again after a change; pip rebuilds only what "
                     "changed), or build with scripts/build.sh and import from build/python/")
        super().run()

    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        # The wheel's tree: where setuptools expects the module, which stays at the top level.
        package_dir = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        # A fresh cache each time: a setting given once through LARKSPAN_CMAKE_ARGS must not stay
        # for a later install that does not give it (the objects are kept and rebuilt as needed).
        configure = ["cmake", "--fresh", "-S", str(SOURCE_DIR), "-B", str(build_dir), "-G", "Ninja",
                     "-DCMAKE_BUILD_TYPE=Release", "-DLARKSPAN_BUILD_TESTS=OFF",
                     f"-DPython3_EXECUTABLE={sys.executable}",
                     # Link-time optimisation and dropping unused sections: 1.3 MB, not 2.1.
                     "-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON",
                     "-DCMAKE_CXX_FLAGS=-ffunction-sections -fdata-sections",
                     "-DCMAKE_MODULE_LINKER_FLAGS=-Wl,--gc-sections",
                     # A STRING, not a PATH: CMake would make a relative PATH absolute.
                     "-DLARKSPAN_INSTALL_PYTHONDIR:STRING=.",
                     *os.environ.get("LARKSPAN_CMAKE_ARGS", "").split()]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "larkspan"], check=True)
        subprocess.run(["cmake", "--install", str(build_dir), "--strip", "--prefix",
                        str(package_dir)], check=True)
        if not Path(self.get_ext_fullpath(ext.name)).is_file():
            sys.exit(f"the CMake install left no {self.get_ext_filename(ext.name)}")


setup(
    ext_modules=[Extension("larkspan", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # CMake installs everything; the folders of the tree are no Python packages.
    packages=[],
    py_modules=[],
    # Keeps setuptools' trees out of build/, which is scripts/build.sh's.
    options={"build": {"build_base": "build-python"},
             "egg_info": {"egg_base": "build-python"}},
)
