"""Build backend of the package: the interpreter's own setuptools (Debian's
python3-setuptools), so that ``pip install .`` needs no network.

pip builds in an isolated environment and installs the backend's
requirements into it from the package index. This backend asks for nothing
that the interpreter already has: it puts the interpreter's site directories
back on the path for the build, and drops every requirement they satisfy.
"""

import importlib.util
import site
import sys

for _directory in site.getsitepackages():
    if _directory not in sys.path:
        site.addsitedir(_directory)

from setuptools import build_meta as _setuptools  # noqa: E402
from setuptools.build_meta import build_sdist, build_wheel, prepare_metadata_for_build_wheel  # noqa: E402,F401

try:
    from setuptools.build_meta import build_editable, prepare_metadata_for_build_editable  # noqa: F401
except ImportError:  # a setuptools without editable wheels
    pass


def _missing(requirements):
    def name(requirement):
        for mark in "<>=!~;[ ":
            requirement = requirement.split(mark)[0]
        return requirement.replace("-", "_")

    return [r for r in requirements if importlib.util.find_spec(name(r)) is None]


def get_requires_for_build_wheel(config_settings=None):
    return _missing(_setuptools.get_requires_for_build_wheel(config_settings))


def get_requires_for_build_sdist(config_settings=None):
    return _missing(_setuptools.get_requires_for_build_sdist(config_settings))


def get_requires_for_build_editable(config_settings=None):
    return _missing(_setuptools.get_requires_for_build_editable(config_settings))
