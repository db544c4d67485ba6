"""Measurements read from text, CSV, a diffractometer scan file and an NXdata group: the same points from each,
the monitor divided out, both beams, and the files that hold no measurement refused."""
import h5py
import numpy as np
import pytest

import bendoscope

X = np.array([3.4102, 3.4101, 3.4103, 3.4104])  # a motor's angles, not in order
Y = np.array([0.20, 0.10, 0.40, 0.30])
T = np.array([0.80, 0.85, 0.60, 0.70])
E = np.array([0.01, 0.02, 0.01, 0.03])


def write_text(path, *columns, delimiter=" ", header=None):
    lines = [] if header is None else [header]
    lines += [delimiter.join(repr(float(v)) for v in row) for row in zip(*columns)]
    path.write_text("# a comment line\n" + "\n".join(lines) + "\n")
    return path


def write_scan_file(path, labels, *columns):
    rows = "\n".join(" ".join(repr(float(v)) for v in row) for row in zip(*columns))
    path.write_text(
        f"#F {path.name}\n#E 0\n#D Mon Jan 04 00:00:00 2027\n\n"
        f"#S 1 ascan th 3.41 3.42 3 1\n#N {len(labels)}\n#L {'  '.join(labels)}\n{rows}\n\n"
        f"#S 2 ascan th 3.41 3.42 3 1\n#N {len(labels)}\n#L {'  '.join(labels)}\n{rows}\n"
    )
    return path


def write_nxdata(path, beams=1, units="deg"):
    with h5py.File(path, "w") as f:
        f.attrs["default"] = "entry"
        entry = f.create_group("entry")
        entry.attrs.update({"NX_class": "NXentry", "default": "scan"})
        group = entry.create_group("scan")
        group.attrs.update({"NX_class": "NXdata", "signal": "det", "axes": ["th"]})
        group["th"] = X
        group["th"].attrs["units"] = units
        group["det"] = Y
        group["det_errors"] = E
        if beams == 2:
            group.attrs["auxiliary_signals"] = ["trans"]
            group["trans"] = T
            group["trans_errors"] = E
    return path


@pytest.mark.parametrize(
    "make, kwargs",
    [
        (lambda p: write_text(p / "scan.dat", X, Y, E), {}),
        (lambda p: write_text(p / "scan.csv", X, Y, E, delimiter=",", header="th,det,err"), {}),
        (
            lambda p: write_text(p / "scan.csv", E, X, Y, E, delimiter=",", header="e1,th,det,err"),
            {"columns": ("th", "det", "err")},
        ),
        (
            lambda p: write_scan_file(p / "scan.scans", ["th", "mon", "det", "err"], X, np.full(4, 2.0), 2 * Y, 2 * E),
            {"columns": ("th", "det", "err"), "monitor": "mon", "scan": "2"},
        ),
        (lambda p: write_nxdata(p / "scan.h5"), {}),
    ],
)
def test_each_format_gives_the_same_measurement(tmp_path, make, kwargs):
    m = bendoscope.read_measurement(make(tmp_path), **kwargs)
    order = np.argsort(X)
    assert m.axis == "angle_deg" and m.beams == ("diffracted",)
    assert np.array_equal(m.x, X[order])
    assert np.allclose(m.signal[0], Y[order], rtol=1e-15) and np.allclose(m.sigma[0], E[order], rtol=1e-15)
    assert np.allclose(m.position, np.radians(X[order]) * 1e6, rtol=1e-15)


@pytest.mark.parametrize(
    "make",
    [
        lambda p: write_text(p / "both.dat", X, Y, T, E, E),
        lambda p: write_nxdata(p / "both.h5", beams=2),
    ],
)
def test_both_beams_are_read_as_two_rows(tmp_path, make):
    m = bendoscope.read_measurement(make(tmp_path), beam="both")
    order = np.argsort(X)
    assert m.beams == ("diffracted", "transmitted")
    assert np.array_equal(m.values, np.vstack([Y[order], T[order]]))


def test_a_scan_files_default_columns_and_an_nxdata_axis_in_urad(tmp_path):
    m = bendoscope.read_measurement(write_scan_file(tmp_path / "s.scans", ["th", "mon", "det"], X, E, Y))
    assert np.array_equal(m.x, np.sort(X)) and m.errors is None and np.array_equal(m.values[0], Y[np.argsort(X)])
    m = bendoscope.read_measurement(write_nxdata(tmp_path / "u.h5", units="urad"))
    assert m.axis == "theta_urad" and m.unit == "µrad"


@pytest.mark.parametrize(
    "make, kwargs, text",
    [
        (lambda p: write_text(p / "a.dat", X), {}, "1 columns; a measurement of beam 'diffracted'"),
        (lambda p: write_text(p / "b.dat", X, Y, E, E), {"beam": "both"}, "x, diffracted, transmitted"),
        (lambda p: (p / "c.dat").write_text("1 2\n3 x\n") and p / "c.dat", {}, "line 2: not a row of numbers"),
        (lambda p: (p / "d.dat").write_text("1 2\n3 4 5\n") and p / "d.dat", {}, "different numbers of columns"),
        (lambda p: write_text(p / "e.dat", X, np.where(Y > 0.3, np.nan, Y)), {}, "every value must be finite"),
        (lambda p: write_text(p / "f.dat", X, Y, -E), {}, "every error must be finite and above 0"),
        (lambda p: write_scan_file(p / "g.scans", ["th", "det"], X, Y), {"scan": "7"}, "no scan '7'"),
        (lambda p: write_scan_file(p / "h.scans", ["th", "det"], X, Y), {"columns": ("th", "cnt")}, "no column 'cnt'"),
        (lambda p: h5py.File(p / "i.h5", "w").close() or p / "i.h5", {}, "holds no NXdata group"),
    ],
)
def test_files_that_hold_no_measurement_are_refused(tmp_path, make, kwargs, text):
    with pytest.raises(ValueError, match=text):
        bendoscope.read_measurement(make(tmp_path), **kwargs)


def test_a_measurement_checks_its_arrays():
    with pytest.raises(ValueError, match="one of angle_deg, theta_urad or energy_eV"):
        bendoscope.Measurement(values=Y)
    with pytest.raises(ValueError, match=r"2 rows \(diffracted, transmitted\) of 4"):
        bendoscope.Measurement(angle_deg=X, values=Y, beam="both")
    with pytest.raises(ValueError, match="monitor: one finite value above 0"):
        bendoscope.Measurement(angle_deg=X, values=Y, monitor=[1.0, 0.0, 1.0, 1.0])
