"""The input-file reader: the program's rules, and the program itself as the judge.

Each case is an input file with one record changed. The reader's values are
compared with the program's echo of them in its info file, and the reader's
message with the one the program reports, so a difference in any rule of the
free-form read shows here.
"""
import math
import os
import subprocess

import pytest

from bendoscope.files import DEFAULTS, InputFile, InputFileError, parse_input_text, read_input_file
from study_support import PROGRAM, REPO

RECORDS = [
    "photon_energy_eV",
    "geometry",
    "y_min",
    "y_max",
    "y_step",
    "polarization",
    "radius_m",
    "asymmetry_deg",
    "thickness_mm",
    "poisson_ratio",
]
# The info file's labels of the echoed values, in record order.
ECHO_LABELS = [
    "photon energy [eV]:",
    "geometry [1: Bragg, 2: Laue]",
    "Y min:",
    "Y max:",
    "Y step:",
    "Polarization [1=s,2=p,3=unpolarized]:",
    "crystal curvarure radius [m]:",
    "asymmetry angle [deg]:",
    "crystal thickness [mm]:",
    "Poisson ratio   :",
]
BASE = ["33169.0", "2", "-15.0", "25.0", "0.1", "1", "12.98", "63.78", "0.7", "0.224"]


def input_text(**records) -> str:
    values = [records.get(name, BASE[i]) for i, name in enumerate(RECORDS)]
    return "Si111.crystal\nA test run\n" + "\n".join(values) + "\n"


def run_program(folder, text: str):
    (folder / "bendoscope.inp").write_bytes(text.encode("latin-1"))
    (folder / "Si111.crystal").write_bytes((REPO / "examples" / "Si111.crystal").read_bytes())
    return subprocess.run([str(PROGRAM)], cwd=folder, capture_output=True, text=True, timeout=60)


def echoed_values(folder) -> list[float]:
    lines = (folder / "bendoscope.inf").read_text(encoding="latin-1").splitlines()
    values = []
    for label in ECHO_LABELS:
        line = next(ln for ln in lines if ln.startswith(" " + label))
        text = line[len(label) + 1 :].strip()
        values.append(float(text.replace("+Inf", "inf").replace("-Inf", "-inf")))
    return values


def same(a: float, b: float) -> bool:
    return (math.isnan(a) and math.isnan(b)) or a == b


VALUE_CASES = [
    {"photon_energy_eV": "33169.0,5"},  # a second number after a comma is ignored
    {"photon_energy_eV": "8000.0      photon energy [eV]"},
    {"photon_energy_eV": "8000"},
    {"photon_energy_eV": "8000.0 eV"},
    {"y_min": "1.0d0"},
    {"y_min": "1.0E+00"},
    {"y_min": ".1e1"},
    {"y_min": "1."},
    {"y_min": "+1"},
    {"y_min": "1.5-3"},
    {"y_min": "-1.5D+2"},
    {"y_min": "1e999"},
    {"y_min": "1e-999"},
    {"y_max": "Inf"},
    {"y_max": "-infinity"},
    {"y_max": "NaN"},
    {"polarization": ","},
    {"polarization": "/"},
    {"polarization": "  ,  remark"},
    {"geometry": "7"},
    {"geometry": "3*7"},
    {"geometry": "2*"},
    {"geometry": "2147483647"},
    {"radius_m": "0"},
    {"radius_m": "0.0"},
    {"radius_m": "-0"},
    {"radius_m": "1e-300"},
    {"thickness_mm": "0"},
    {"thickness_mm": "0 mm"},
    {"asymmetry_deg": "60\t,remark"},
    {"y_step": ","},  # the single-precision default
    {"poisson_ratio": "0.3/"},
]


@pytest.mark.parametrize("records", VALUE_CASES, ids=lambda r: repr(r))
def test_values_match_the_program(tmp_path, records):
    text = input_text(**records)
    mine = parse_input_text(text)
    run_program(tmp_path, text)
    theirs = echoed_values(tmp_path)
    ours = [float(getattr(mine, name)) for name in RECORDS]
    assert all(same(a, b) for a, b in zip(ours, theirs)), (ours, theirs)


ERROR_CASES = [
    ({"photon_energy_eV": "abc"}, "Bad real number in item 1 of list input", 3),
    ({"photon_energy_eV": "8000.0eV"}, "Bad real number in item 1 of list input", 3),
    ({"y_min": "1.0e"}, "Bad real number in item 1 of list input", 5),
    ({"y_min": "1.5.3"}, "Bad real number in item 1 of list input", 5),
    ({"y_max": "infx"}, "Bad infinity in item 1 of list input", 6),
    ({"y_max": "nax"}, "Bad not-a-number in item 1 of list input", 6),
    ({"geometry": "2.0"}, "Bad integer for item 1 in list input", 4),
    ({"geometry": "2147483648"}, "Integer overflow while reading item 1", 4),
    ({"geometry": "-2147483648"}, "Integer overflow while reading item 1", 4),
    ({"geometry": "0*7"}, "Zero repeat count in item 1 of list input", 4),
    ({"geometry": "300000000*7"}, "Repeat count overflow in item 1 of list input", 4),
]


@pytest.mark.parametrize("records, message, line", ERROR_CASES, ids=lambda c: repr(c))
def test_errors_match_the_program(tmp_path, records, message, line):
    text = input_text(**records)
    with pytest.raises(InputFileError) as caught:
        parse_input_text(text, path="bendoscope.inp")
    assert caught.value.message == message and caught.value.line == line
    assert str(caught.value) == f"bendoscope.inp, line {line}: {message}"
    run = run_program(tmp_path, text)
    assert run.returncode == 2
    assert f"Program runtime error: {message}" in run.stderr


def test_blank_record_shifts_every_later_value(tmp_path):
    # A blank record where the radius should be: each later value comes from one record further down.
    lines = input_text().splitlines()
    lines[8] = "   "
    text = "\n".join(lines + ["0.3"]) + "\n"
    mine = parse_input_text(text)
    assert (mine.radius_m, mine.asymmetry_deg, mine.thickness_mm, mine.poisson_ratio) == (63.78, 0.7, 0.224, 0.3)
    run_program(tmp_path, text)
    assert [float(getattr(mine, n)) for n in RECORDS] == echoed_values(tmp_path)
    # The same with twelve lines: the last read runs past the end.
    short = "\n".join(lines) + "\n"
    with pytest.raises(InputFileError, match="End of file"):
        parse_input_text(short)
    assert "Program runtime error: End of file" in run_program(tmp_path, short).stderr


def test_records_and_texts():
    long_name = "c" * 90
    text = f"{long_name}\n{'t' * 170}\n" + "\n".join(BASE) + "\n"
    inp = parse_input_text(text)
    assert inp.crystal_file == "c" * 80 and inp.title == "t" * 160
    # Line ends: CR LF as LF, and a last line without its line feed.
    crlf = input_text(photon_energy_eV="40000").replace("\n", "\r\n").rstrip("\r\n")
    assert parse_input_text(crlf).photon_energy_eV == 40000.0
    assert parse_input_text("x.crystal   \n   \n" + "\n".join(BASE)).title == ""
    with pytest.raises(InputFileError, match="End of file"):
        parse_input_text("x\ny\n" + "\n".join(BASE[:9]) + "\n")
    with pytest.raises(InputFileError, match="End of file"):
        parse_input_text("only a name\n")


def test_defaults_are_the_programs_single_precision_values():
    inp = parse_input_text("x\ny\n" + "\n".join([","] * 10) + "\n")
    assert inp.setup_kwargs() == {k: DEFAULTS[k] for k in inp.setup_kwargs()}
    assert inp.y_step == 0.10000000149011612 and inp.radius_m == 12.979999542236328


@pytest.mark.parametrize(
    "y_min, y_max, y_step, count",
    [
        ("-15.0", "25.0", "0.1", 401),  # extended precision: 400.99999999999997 truncates to 400
        ("-15.0", "25.0", ",", 401),
        ("0", "1998", "1", 2000),  # NTOT = 1999: the program's largest grid
        ("5", "4", "1", 1),  # NTOT = 0: the point at y_min
        ("5", "3", "1", 0),
        ("0", "1", "0", 0),  # a zero step: no point
    ],
)
def test_y_grid_count(y_min, y_max, y_step, count):
    grid = parse_input_text(input_text(y_min=y_min, y_max=y_max, y_step=y_step)).y_grid()
    assert len(grid) == count
    if count:
        assert grid[0] == float(y_min)


# Grids as the package formed them in extended precision before the program's own code formed
# them: the count and a digest of every value's bits, which any rounding of one Y would change.
@pytest.mark.parametrize(
    "y_min, y_max, y_step, count, digest",
    [
        (-15.0, 25.0, 0.10000000149011612, 401, "f08708396261ba2c"),  # the program's default grid
        (-15.0, 25.0, 0.1, 401, "327e1341b86447b4"),
        (25.0, -15.0, -0.10000000149011612, 401, "0e0904554b3f1d5b"),  # a descending grid
        (-7.3, 11.9, 0.037, 520, "3c6b822533b53554"),
        (1.0, 0.0, -0.25, 6, "8060714d93463f45"),
        (0.0, -0.5, 1.0, 1, "af5570f5a1810b7a"),  # NTOT = trunc(0.5) = 0
        (0.0, 1e300, 1e-300, 0, ""),  # a count beyond 32 bits
        (0.0, 1.0, math.nan, 0, ""),
    ],
)
def test_y_grid_values_bit_for_bit(y_min, y_max, y_step, count, digest):
    import hashlib
    import struct

    grid = InputFile("c", "t", y_min=y_min, y_max=y_max, y_step=y_step).y_grid()
    assert len(grid) == count
    assert (hashlib.sha256(struct.pack(f"<{count}d", *grid)).hexdigest()[:16] if count else "") == digest


def test_crystal_file_is_found_from_the_input_files_folder(tmp_path):
    sub = tmp_path / "run"
    sub.mkdir()
    (sub / "bendoscope.inp").write_text(input_text())
    inp = read_input_file(sub / "bendoscope.inp")
    assert inp.crystal_path == sub / "Si111.crystal"
    with pytest.raises(InputFileError, match="No such file"):
        read_input_file(tmp_path / "missing.inp")


def test_example_input_file():
    inp = read_input_file(REPO / "examples" / "bendoscope.inp")
    assert os.path.exists(inp.crystal_path)
    assert (inp.photon_energy_eV, inp.polarization, inp.asymmetry_deg) == (33169.0, 1, 63.779998779296875)
