# pip install --no-build-isolation .   (the Python package, python/; see docs/python.md)
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "python"))
from sarnovi_build import setup_package  # noqa: E402

setup_package(package_dir="python/sarnovi")
