"""Builds the package lzwcompress, with the codec library compiled into its extension.

The sources are those that CMake builds: the library's from cmake/sources.cmake, the
extension's from python/sources.cmake; the version is the library's.
"""

import os
import re
from pathlib import Path

from setuptools import Extension, setup

HERE = Path(__file__).resolve().parent
REPOSITORY = HERE.parent


def cmake_list(path: Path, name: str, variables: dict) -> list:
    """The entries of set(NAME ...) in a CMake file, with its ${...} variables put in."""
    text = path.read_text()
    block = re.search(r"set\(" + name + r"\s+(.*?)\)", text, re.S)
    if block is None:
        raise SystemExit(f"{path}: no set({name} ...)")
    entries = []
    for entry in block.group(1).split():
        for variable, value in variables.items():
            entry = entry.replace("${" + variable + "}", value)
        entries.append(entry)
    return entries


def relative(path: str) -> str:
    """setuptools wants paths relative to this folder."""
    return os.path.relpath(path, HERE)


def library_version() -> str:
    """The package has the version of the library it holds, written once in its C header."""
    header = (REPOSITORY / "src" / "lzw" / "include" / "lzwcompress.h").read_text()
    found = re.search(r'#define LZWC_VERSION_STRING "([0-9.]+)"', header)
    if found is None:
        raise SystemExit("lzwcompress.h: no LZWC_VERSION_STRING")
    return found.group(1)


library_dir = str(REPOSITORY / "src" / "lzw")
library = cmake_list(REPOSITORY / "cmake" / "sources.cmake", "LZWCOMPRESS_SOURCES",
                     {"LZWCOMPRESS_DIR": library_dir})
extension = cmake_list(HERE / "sources.cmake", "LZWCOMPRESS_PYTHON_SOURCES",
                       {"CMAKE_CURRENT_LIST_DIR": str(HERE)})

setup(
    version=library_version(),
    ext_modules=[
        Extension(
            "lzwcompress._lzwcompress",
            sources=[relative(source) for source in extension + library],
            include_dirs=[relative(str(Path(library_dir) / "include")), relative(library_dir)],
            extra_compile_args=["-std=c++20", "-O3", "-fvisibility=hidden",
                                "-fvisibility-inlines-hidden"],
            language="c++",
        )
    ],
)
