"""The fixtures of the Python package's tests."""

import os

import pytest


@pytest.fixture(scope="session")
def programs():
    """The two command-line programs by variant, from the environment that CTest gives."""
    found = {16: os.environ.get("COMPRESS16"), 12: os.environ.get("COMPRESS12")}
    if not all(found.values()):
        pytest.skip("COMPRESS16 and COMPRESS12 do not name the programs")
    return found
