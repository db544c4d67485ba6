"""The program's own input-file reader, bound in _core, against the package's Python reader.

Both must give the same values and the same failures (message and record) on
the example and on records changed one at a time.
"""
import math

import pytest

from bendoscope import _core
from bendoscope.files import InputFileError, parse_input_text, read_input_file
from study_support import REPO

FIELDS = ["crystal_file", "title", "photon_energy_eV", "geometry", "y_min", "y_max", "y_step", "polarization",
          "radius_m", "asymmetry_deg", "thickness_mm", "poisson_ratio"]
BASE = ["33169.0", "2", "-15.0", "25.0", "0.1", "1", "12.98", "63.78", "0.7", "0.224"]


def input_text(**records) -> str:
    values = [records.get(name, BASE[i]) for i, name in enumerate(FIELDS[2:])]
    return "Si111.crystal\nA test run\n" + "\n".join(values) + "\n"


def same(a, b) -> bool:
    return a == b or (isinstance(a, float) and isinstance(b, float) and math.isnan(a) and math.isnan(b))


def python_values(inp) -> dict:
    return {name: getattr(inp, name) for name in FIELDS}


def test_the_example_file():
    path = REPO / "examples" / "bendoscope.inp"
    assert _core.read_input_file(path) == python_values(read_input_file(path))


@pytest.mark.parametrize("records", [
    {}, {"photon_energy_eV": "8000.0 eV"}, {"y_min": "1.5-3"}, {"y_min": "-1.5D+2"}, {"y_max": "NaN"},
    {"y_max": "-infinity"}, {"polarization": ","}, {"geometry": "3*7"}, {"geometry": "2*"},
    {"radius_m": "0"}, {"thickness_mm": "0 mm"}, {"asymmetry_deg": "60\t,remark"}, {"poisson_ratio": "0.3/"},
], ids=repr)
def test_values_agree(records):
    text = input_text(**records)
    bound, mine = _core.parse_input_text(text), python_values(parse_input_text(text))
    assert bound.keys() == mine.keys()
    assert all(same(bound[k], mine[k]) for k in FIELDS), (bound, mine)


@pytest.mark.parametrize("text", [
    input_text(photon_energy_eV="abc"), input_text(y_max="infx"), input_text(y_max="nax"),
    input_text(geometry="2.0"), input_text(geometry="-2147483648"), input_text(geometry="0*7"),
    input_text(geometry="300000000*7"), "only a name\n", "x\ny\n" + "\n".join(BASE[:9]) + "\n",
], ids=repr)
def test_failures_agree(text):
    with pytest.raises(InputFileError) as bound:
        _core.parse_input_text(text.encode(), path="in.inp")
    with pytest.raises(InputFileError) as mine:
        parse_input_text(text, path="in.inp")
    assert (bound.value.message, bound.value.line, bound.value.path) == (
        mine.value.message, mine.value.line, mine.value.path)
    assert str(bound.value) == str(mine.value)
    assert isinstance(bound.value, ValueError)


def test_paths_that_are_not_regular_files(tmp_path):
    with pytest.raises(InputFileError, match="No such file"):
        _core.read_input_file(tmp_path / "missing.inp")
    with pytest.raises(InputFileError, match="a folder, not a regular file"):
        _core.read_input_file(tmp_path)
    with pytest.raises(InputFileError, match="a character device, not a regular file"):
        _core.read_input_file("/dev/zero")
