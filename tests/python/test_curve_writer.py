"""Curve files in the program's layout: fields, rows, labels, and what silx reads back."""
import math
import struct
import subprocess

import numpy as np
import pytest
from silx.io.specfile import SpecFile

import bendoscope
from bendoscope.files import e13_6, format_row, write_curve_file
from bendoscope.files import read_input_file
from study_support import EXAMPLE_CRYSTAL, PROGRAM, REPO


def from_bits(bits: int) -> float:
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


@pytest.mark.parametrize(
    "value, field",
    [
        (0.0, " 0.000000E+00"),
        (-0.0, "-0.000000E+00"),
        (1.0, " 1.000000E+00"),
        (-1.234e-5, "-1.234000E-05"),
        (12345678.9, " 1.234568E+07"),
        (1.0e-100, " 1.000000-100"),
        (from_bits(1), " 4.940656-324"),  # the smallest subnormal
        (1048576.5, " 1.048576E+06"),  # exact halves go to the even digit
        (1048577.5, " 1.048578E+06"),
        (9.9999995, " 9.999999E+00"),  # just below the half-way point
        (9.99999951, " 1.000000E+01"),  # the carry raises the exponent
        (1.7976931348623157e308, " 1.797693+308"),
        (math.nan, "          NaN"),
        (math.inf, "         +Inf"),
        (-math.inf, "         -Inf"),
    ],
)
def test_field(value, field):
    assert e13_6(value) == field


def test_row_layout():
    row = format_row([1.0, 0.0, -1.234e-5, 123.456, 1.0e-100, 0.5, 2.0, -3.0])
    assert row == (
        "  1.000000E+00  0.000000E+00 -1.234000E-05  1.234560E+02  1.000000-100  5.000000E-01"
        "  2.000000E+00 -3.000000E+00"
    )
    assert len(row) == 112


@pytest.fixture(scope="module")
def example_run(tmp_path_factory):
    """The program's own run of the shipped example."""
    folder = tmp_path_factory.mktemp("run")
    for name in ("bendoscope.inp", "Si111.crystal"):
        (folder / name).write_bytes((REPO / "examples" / name).read_bytes())
    subprocess.run([str(PROGRAM)], cwd=folder, check=True, capture_output=True, timeout=60)
    return folder


def test_rows_are_the_programs_rows(example_run, tmp_path):
    # The library's curve at the input file's Y grid, written by the writer, is the
    # program's curve file row for row, with the total as a ninth field.
    inp = read_input_file(example_run / "bendoscope.inp")
    curve = bendoscope.curve(
        bendoscope.Crystal(str(inp.crystal_path)),
        inp.setup(),
        y=inp.y_grid(),
        attenuation="photo",
        theory="penning-polder",
    )
    write_curve_file(tmp_path / "c.dat", curve, title=inp.title)
    ours = (tmp_path / "c.dat").read_text().splitlines()
    theirs = (example_run / "bendoscope.dat").read_text().splitlines()
    # After its #C line, the attenuation's, the geometry's, one for each Penning–Polder flag of the setting, then
    # the row count, which load checks.
    notes = (
        ["#C attenuation photo", "#C geometry Laue"]
        + [f"#C flag {flag}: {reason}" for flag, reason in curve.flags]
        + ["#C rows 401"]
    )
    assert len(notes) > 1 and ours[3 : 3 + len(notes)] == notes
    ours = ours[:3] + ours[3 + len(notes) :]
    assert len(ours) == len(theirs) == 6 + 401
    assert ours[3] == theirs[3]  # the title line
    assert ours[4:6] == ["#N 9", theirs[5] + "  total"]
    for mine, program in zip(ours[6:], theirs[6:]):
        assert mine[:112] == program and len(mine) == 126


def test_silx_reads_labels_and_values(tmp_path):
    crystal = bendoscope.Crystal(str(EXAMPLE_CRYSTAL))
    curve = bendoscope.curve(
        crystal,
        bendoscope.Setup(photon_energy_eV=50000, radius_m=5, asymmetry_deg=60, thickness_mm=1),
        points=301,
        theory="penning-polder",
    )
    path = tmp_path / "curve.dat"
    write_curve_file(path, curve, title="Si 111 at 50 keV")
    data_file = SpecFile(str(path))
    scan = data_file[0]
    assert list(scan.labels) == [
        "theta_inc[mrad]",
        "theta_ref[mrad]",
        "theta_inc[deg]",
        "Y",
        "c4",
        "c3",
        "c2",
        "Reflectivity",
        "total",
    ]
    assert scan.data.shape == (9, 301)
    np.testing.assert_allclose(scan.data_column_by_name("total"), curve.total, rtol=5e-7, atol=1e-300)
    np.testing.assert_allclose(scan.data_column_by_name("Y"), curve.y, rtol=5e-7)
    parts = sum(scan.data_column_by_name(n) for n in ("Reflectivity", "c2", "c3", "c4"))
    np.testing.assert_allclose(scan.data_column_by_name("total"), parts, rtol=3e-6, atol=1e-12)
