# pip install --no-build-isolation .   (from python/; see docs/python.md)
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sarnovi_build import setup_package  # noqa: E402

setup_package(package_dir="sarnovi")
