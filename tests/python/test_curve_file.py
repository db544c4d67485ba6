"""read_curve_file on the program's own files, on files that hold no curve,
and against silx's SpecFile reader."""

import math

import numpy as np
import pytest

import bendoscope

HEADER = """#F bendoscope.dat
#S 1 bendoscope run
#C results of bendoscope [Pennin Polder]  run
#UT0 hand-made
#N 8
#L theta_inc[mrad]  theta_ref[mrad]  theta_inc[deg]              Y  c4  c3  c2  Reflectivity
"""


def test_reads_every_row_and_column_of_a_run(run_program):
    folder = run_program(title="  Si 111 title", y_min="-2.0", y_max="3.0", y_step="0.5")
    c = bendoscope.read_curve_file(folder / "bendoscope.dat")
    # The program's point count, (3 - (-2)) / 0.5 + 1, is the index of the last of its points.
    assert len(c) == 12 and c.title == "  Si 111 title" and c.derived is None
    np.testing.assert_array_equal(c.y, np.arange(12) * 0.5 - 2.0)
    rows = (folder / "bendoscope.dat").read_text().splitlines()[6:]
    last = [float(x) for x in rows[-1].split()]
    assert [getattr(c, name)[-1] for name in bendoscope.Curve.FILE_COLUMNS] == last
    assert c.theta_urad[-1] == last[0] * 1000.0
    assert c.total[-1] == pytest.approx(last[7] + last[6] + last[5] + last[4], rel=1e-15, abs=0)


def test_silx_reads_the_same_file(run_program):
    specfile = pytest.importorskip("silx.io.specfile")
    path = run_program(y_min="-5.0", y_max="5.0", y_step="0.25") / "bendoscope.dat"
    ours = bendoscope.read_curve_file(path)
    scan = specfile.SpecFile(str(path))[0]
    assert scan.labels == [
        "theta_inc[mrad]",
        "theta_ref[mrad]",
        "theta_inc[deg]",
        "Y",
        "c4",
        "c3",
        "c2",
        "Reflectivity",
    ]
    assert scan.scan_header_dict["UT0"] == ours.title
    for label, name in zip(scan.labels, bendoscope.Curve.FILE_COLUMNS):
        np.testing.assert_array_equal(scan.data_column_by_name(label), getattr(ours, name))


@pytest.mark.parametrize(
    "change, message",
    [
        ({"y_step": "0.001"}, "bendoscope ABORTED: Y0-INCREMENT TOO SMALL (NTOT<2000)"),
        ({"polarization": "4"}, "bendoscope ABORTED: WRONG POLARIZATION NUMBER. "),
        ({"asymmetry_deg": "1.0"}, "bendoscope ABORTED: ASYMMETRY FACTOR NOT CONSISTENT WITH CHOSEN GEOMETRY"),
    ],
)
def test_an_aborted_run_is_named_with_its_message(run_program, change, message):
    path = run_program(**change) / "bendoscope.dat"
    with pytest.raises(bendoscope.CurveFileError, match="the run was aborted") as e:
        bendoscope.read_curve_file(path)
    assert e.value.message.endswith(": the run was aborted: " + message) and e.value.path == str(path)


@pytest.mark.parametrize("change", [{"y_step": "0.0"}, {"y_min": "3.0", "y_max": "1.0"}])
def test_an_empty_run_is_named_as_such(run_program, change):
    with pytest.raises(bendoscope.CurveFileError, match="the run wrote no points"):
        bendoscope.read_curve_file(run_program(**change) / "bendoscope.dat")


ROW = "  1.000000E-01  9.000000E-02  5.729578E-03 -1.500000E+01  1.000000E-03  2.000000E-07  3.000000E-09  4.000000E-02"


@pytest.mark.parametrize(
    "text, message",
    [
        ("", "the file is empty"),
        (HEADER[:60], "not a bendoscope curve file"),
        (HEADER.replace("#L theta_inc", "#L theta_out"), "not a bendoscope curve file"),
        (HEADER + ROW + "\n" + ROW[:50] + "\n", "line 8 is not a row of 8 numbers"),
        (HEADER + ROW.replace("1.000000E-01", "1.00000xE-01") + "\n", "line 7 is not a row of 8 numbers"),
    ],
)
def test_files_that_hold_no_readable_curve(tmp_path, text, message):
    path = tmp_path / "bendoscope.dat"
    path.write_text(text)
    with pytest.raises(bendoscope.CurveFileError, match=message):
        bendoscope.read_curve_file(path)


def test_fields_the_row_format_writes_for_extreme_values(tmp_path):
    # Three-digit exponents lose their letter; NaN and infinities are words.
    row = (
        " -1.234568-300  9.000000+307           NaN          +Inf          -Inf"
        "  0.000000E+00  1.000000E-99  4.000000E-02"
    )
    path = tmp_path / "bendoscope.dat"
    path.write_text(HEADER + row + "\n")
    c = bendoscope.read_curve_file(path)
    assert (c.theta_inc_mrad[0], c.theta_ref_mrad[0]) == (-1.234568e-300, 9.0e307)
    assert math.isnan(c.theta_inc_deg[0]) and c.y[0] == math.inf and c.c4[0] == -math.inf
    assert c.c2[0] == 1.0e-99


def _fail_after(seconds):
    """A read that blocks would hang the suite: an alarm turns it into a failure."""
    import signal

    def blocked(*_):
        raise AssertionError(f"read_curve_file blocked for {seconds} s")

    signal.signal(signal.SIGALRM, blocked)
    signal.alarm(seconds)


@pytest.mark.parametrize(
    "kind, message",
    [
        ("fifo", r"not a regular file \(a FIFO\)"),
        ("device", r"not a regular file \(a character device\)"),
        ("folder", r"not a regular file \(a folder\)"),
    ],
)
def test_anything_but_a_regular_file_is_refused_at_once(tmp_path, kind, message):
    import os
    import signal

    path = {"fifo": tmp_path / "fifo", "device": "/dev/zero", "folder": tmp_path}[kind]
    if kind == "fifo":
        os.mkfifo(path)  # no writer: an open or read without O_NONBLOCK waits for ever
    _fail_after(5)
    try:
        with pytest.raises(bendoscope.CurveFileError, match=message) as e:
            bendoscope.read_curve_file(path)
    finally:
        signal.alarm(0)
    assert e.value.path == str(path)


def test_a_file_over_the_limit_is_refused_with_the_limit_in_the_message(tmp_path):
    from bendoscope.files import CURVE_FILE_LIMIT_BYTES

    path = tmp_path / "huge.dat"
    with open(path, "wb") as f:
        f.write(HEADER.encode())
        f.truncate(CURVE_FILE_LIMIT_BYTES + 1)  # sparse: no disk space taken
    with pytest.raises(bendoscope.CurveFileError, match=f"larger than the {CURVE_FILE_LIMIT_BYTES} bytes"):
        bendoscope.read_curve_file(path)
