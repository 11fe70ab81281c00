"""Builds the sarnovi package with setuptools: the extension module comes
from the project's own CMake build (target sarnovi_python), so it is compiled
with exactly the library's flags (-ffp-contract=off, no fast-math) and links
the same static library and tool parts as the sarnovi tool.

Used by setup.py in the repository root and in python/. Nothing is
downloaded: setuptools, pybind11, numpy and CMake come from Debian.

Environment: JOBS (parallel compile jobs, default 4), SARNOVI_SIG_SALT (the
signature salt, 31 characters; the development default otherwise),
CMAKE_GENERATOR (default Ninja when installed).
"""

import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.join(os.path.abspath(self.build_temp), "cmake")
        os.makedirs(build_dir, exist_ok=True)
        cfg = [
            "cmake", "-S", REPO, "-B", build_dir,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DSARNOVI_BUILD_PYTHON=ON",
            "-DSARNOVI_BUILD_TOOLS=ON",
            "-DSARNOVI_BUILD_TESTS=OFF",
            "-DSARNOVI_BUILD_BENCH=OFF",
            "-DSARNOVI_BUILD_JAVA=OFF",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        if os.environ.get("SARNOVI_SIG_SALT"):
            cfg.append(f"-DSARNOVI_SIG_SALT={os.environ['SARNOVI_SIG_SALT']}")
        if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
            gen = os.environ.get("CMAKE_GENERATOR") or ("Ninja" if shutil.which("ninja") else "")
            if gen:
                cfg += ["-G", gen]
        subprocess.check_call(cfg)
        jobs = os.environ.get("JOBS", "4")
        subprocess.check_call(
            ["cmake", "--build", build_dir, "--target", "sarnovi_python", "-j", jobs])
        built = glob.glob(os.path.join(build_dir, "python", "sarnovi", "_core*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build made no single _core module: {built}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)


def project_version():
    """The version set once in project() of the top CMakeLists.txt."""
    with open(os.path.join(REPO, "CMakeLists.txt"), encoding="utf-8") as f:
        m = re.search(r"project\(\s*\w+\s+VERSION\s+([0-9.]+)", f.read())
    if not m:
        raise RuntimeError("no VERSION in project() of CMakeLists.txt")
    return m.group(1)


def setup_package(package_dir):
    """package_dir: the sarnovi/ folder, relative to the setup.py that calls."""
    setup(
        name="sarnovi",
        version=project_version(),
        description="Sarnovi audio queries (landmark prints, humming records) over the C++ core",
        long_description=open(os.path.join(REPO, "docs", "python.md"), encoding="utf-8").read(),
        long_description_content_type="text/markdown",
        python_requires=">=3.9",
        install_requires=["numpy"],
        packages=["sarnovi"],
        package_dir={"sarnovi": package_dir},
        package_data={"sarnovi": ["py.typed", "*.pyi"]},
        ext_modules=[Extension("sarnovi._core", sources=[])],
        cmdclass={"build_ext": CMakeBuild},
        # Away from the CMake build folders (build/, build-asan/) of the repository.
        options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
        zip_safe=False,
    )
