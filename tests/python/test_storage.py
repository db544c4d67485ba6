"""Curves saved and read back: HDF5 (NXdata) and CSV bit for bit with their
metadata, the program's layout to its digits, and what silx and h5py see."""

import os
import subprocess
import sys
import threading

import h5py
import numpy as np
import pytest
import silx.io

import bendoscope
from conftest import EXAMPLE_CRYSTAL

SETUP = bendoscope.Setup(photon_energy_eV=50000, radius_m=10, asymmetry_deg=60, thickness_mm=1)


@pytest.mark.parametrize("theory", ["penning-polder", "takagi-taupin"])
@pytest.mark.parametrize("extension", [".h5", ".csv"])
def test_a_round_trip_keeps_every_value_and_says_what_the_curve_is(crystal, tmp_path, theory, extension):
    c = bendoscope.curve(crystal, SETUP, theory=theory, points=301)
    path = tmp_path / f"curve{extension}"
    c.save(path)
    back = bendoscope.load(path)
    frame = c.to_dataframe()
    assert back.columns[0] == "theta_urad" and set(back.columns) == set(frame.columns)
    for name in frame.columns:
        np.testing.assert_array_equal(getattr(back, name), frame[name].to_numpy(), err_msg=name)
    meta = back.metadata
    assert meta["theory"] == theory and meta["setup_radius_m"] == 10.0 and meta["crystal_file"] == crystal.path
    assert meta["program_version"] == bendoscope.__version__
    assert meta["attenuation"] == back.attenuation == back.summary().attenuation == "total"
    assert ("tolerance" in meta) == (theory == "takagi-taupin")
    assert back.summary().integrated_urad == pytest.approx(c.summary().integrated_urad, rel=1e-12)
    assert not list(tmp_path.glob("*.part*"))


def test_silx_and_h5py_see_an_nxdata_group_with_units(crystal, tmp_path):
    bendoscope.curve(crystal, SETUP, points=51).save(tmp_path / "c.h5")
    with h5py.File(tmp_path / "c.h5") as f:
        data = f["entry/data"]
        assert data.attrs["NX_class"] == "NXdata" and data.attrs["signal"] == "total"
        assert data.attrs["axes"] == "theta_urad" and data["theta_urad"].attrs["units"] == "urad"
    with silx.io.open(str(tmp_path / "c.h5")) as f:
        assert silx.io.is_group(f["entry/data"]) and f["entry/data/total"].shape == (51,)


def test_the_programs_layout_and_unknown_names(crystal, tmp_path):
    c = bendoscope.curve(crystal, SETUP, points=51, attenuation="photo", theory="penning-polder")
    c.save(tmp_path / "c.dat")
    back = bendoscope.load(tmp_path / "c.dat")
    for name in ("theta_inc_mrad", "y", "reflectivity", "total"):
        np.testing.assert_allclose(getattr(back, name), getattr(c, name), rtol=1e-6, atol=1e-300, err_msg=name)
    assert back.theory == "penning-polder" and back.attenuation == "photo"
    energy = bendoscope.curve(crystal, SETUP, energy_eV=[49990.0, 50010.0], theory="takagi-taupin")
    bendoscope.files.write_curve_file(tmp_path / "e.dat", energy)  # as bendoscope-curve --energy-scan writes it
    assert bendoscope.load(tmp_path / "e.dat").attenuation == "total"
    with pytest.raises(ValueError, match=r"\.h5, \.csv or \.dat"):
        c.save(tmp_path / "c.xlsx")
    with pytest.raises(ValueError, match=r"\.h5, \.csv or \.dat"):
        bendoscope.load(tmp_path / "c.xlsx")


def test_a_scan_in_hdf5_keeps_its_rows_bit_for_bit(crystal, tmp_path):
    table = bendoscope.scan(crystal, SETUP, radius_m=[5.0, 10.0], theory="both", points=201)
    from bendoscope.files import write_scan_h5

    write_scan_h5(table, tmp_path / "s.h5")
    with h5py.File(tmp_path / "s.h5") as f:
        scan = f["entry/scan"]
        assert list(scan.attrs["columns"]) == list(table.columns) and scan.attrs["complete"]
        assert scan.attrs["attenuation"] == "total" and {t.decode() for t in scan["attenuation"][()]} == {"total"}
        for name in ("radius_m", "fwhm_urad", "integrated_urad", "BETA"):
            np.testing.assert_array_equal(scan[name][()], table[name].to_numpy(), err_msg=name)
        assert [t.decode() for t in scan["theory"][()]] == list(table["theory"])
        assert [t.decode() for t in scan["error"][()]] == [""] * len(table)


def _save_under_a_size_limit(path, limit_bytes):
    """Curve.save(path) in a child process whose files may not grow past ``limit_bytes``, with
    SIGXFSZ ignored so that the write itself fails: its exit status and what it said."""
    code = f"""
import resource, signal, sys, warnings
warnings.simplefilter("ignore")
import bendoscope
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
c = bendoscope.curve(bendoscope.Crystal({str(EXAMPLE_CRYSTAL)!r}), bendoscope.Setup(photon_energy_eV=50000,
                     radius_m=10, asymmetry_deg=60, thickness_mm=1), points=2001, attenuation="photo")
resource.setrlimit(resource.RLIMIT_FSIZE, ({limit_bytes}, {limit_bytes}))
try:
    c.save(sys.argv[1])
except OSError as e:
    print(e)
"""
    return subprocess.run([sys.executable, "-c", code, str(path)], capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("extension", [".h5", ".csv", ".dat"])
def test_a_save_that_meets_a_file_size_limit_fails_cleanly_and_keeps_the_old_file(tmp_path, extension):
    path = tmp_path / f"curve{extension}"
    path.write_bytes(b"the old file\n")
    run = _save_under_a_size_limit(path, 20000)  # every format of 2001 points is larger
    assert run.returncode == 0, run.stderr[-2000:]
    assert run.stdout.strip() == f"[Errno 27] File too large: {str(path)!r}"
    assert path.read_bytes() == b"the old file\n" and os.listdir(tmp_path) == [path.name]


@pytest.mark.parametrize("extension", [".h5", ".csv", ".dat"])
def test_threads_saving_one_path_leave_one_whole_file(crystal, tmp_path, extension):
    curves = [bendoscope.curve(crystal, SETUP, points=points, attenuation="photo") for points in (301, 1001)]
    path = tmp_path / f"curve{extension}"
    failures = []

    def save(c):
        try:
            c.save(path)
        except Exception as e:  # noqa: BLE001 - every failure is the fault here
            failures.append(repr(e))

    for _ in range(3):
        threads = [threading.Thread(target=save, args=(curves[i % 2],)) for i in range(8)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert failures == []
        assert len(bendoscope.load(path)) in (301, 1001) and os.listdir(tmp_path) == [path.name]


def test_a_save_removes_the_temporary_files_that_killed_saves_left(crystal, tmp_path):
    gone = subprocess.Popen(["true"])
    gone.wait()  # a pid whose process has ended
    from bendoscope.files import _host

    stale = [tmp_path / f".{name}.bendoscope-part.{_host()}.{gone.pid}.0123456789abcdef" for name in ("c.h5", "s.csv")]
    alive = tmp_path / f".c.h5.bendoscope-part.{_host()}.{os.getppid()}.0123456789abcdef"  # its process still runs
    other_host = tmp_path / f".c.h5.bendoscope-part.{_host()}x.{gone.pid}.0123456789abcdef"
    for p in stale + [alive, other_host]:
        p.write_text("cut short")
    bendoscope.curve(crystal, SETUP, points=51).save(tmp_path / "c.h5")
    assert sorted(os.listdir(tmp_path)) == sorted(["c.h5", alive.name, other_host.name])


def _hdf5_curve(path, total=None, link=None):
    """A small curve file of h5py's own: ``total`` a dataset's keywords, ``link`` what /entry is."""
    with h5py.File(path, "w") as f:
        if link is not None:
            f["entry"] = link
            return
        data = f.create_group("entry").create_group("data")
        data.attrs["axes"] = "theta_urad"
        data["theta_urad"] = np.arange(8.0)
        if isinstance(total, dict):
            data.create_dataset("total", **total)
        else:
            data["total"] = total


def _hostile_files(folder):
    """name -> (how the file is made, what the refusal says)."""
    other = folder / "other.h5"
    _hdf5_curve(other, np.ones(8))
    good = "# theory: 'takagi-taupin'\n# rows: 3\ntheta_urad,total\n1.0,0.5\n2.0,0.9\n3.0,0.4\n"
    return {
        "fifo.csv": (lambda p: os.mkfifo(p), r"not a regular file \(a FIFO\): a curve file is a file on disk"),
        "fifo.dat": (lambda p: os.mkfifo(p), r"not a regular file \(a FIFO\)"),
        "fifo.h5": (lambda p: os.mkfifo(p), r"not a regular file \(a FIFO\)"),
        "zero.csv": (lambda p: os.symlink("/dev/zero", p), r"not a regular file \(a character device\)"),
        "zero.h5": (lambda p: os.symlink("/dev/zero", p), r"not a regular file \(a character device\)"),
        "empty.csv": (lambda p: p.write_text(""), "the file is empty"),
        "header.csv": (lambda p: p.write_text("# theory: 'penning-polder'\ntheta_urad,total\n"), "no rows"),
        "comments.csv": (lambda p: p.write_text("# theory: 'penning-polder'\n"), "no line of column names"),
        "nototal.csv": (lambda p: p.write_text("theta_urad,peak\n1,2\n"), "no total column"),
        "huge.csv": (
            lambda p: p.write_text("# rows: " + "9" * 5000 + "\ntheta_urad,total\n1,2\n"),
            "the value of 'rows' cannot be read",
        ),
        "text.csv": (lambda p: p.write_text("theta_urad,total\n1,x\n"), "line 2 is not a row of 2 numbers"),
        "twice.csv": (lambda p: p.write_text("theta_urad,total,total\n1,2,3\n"), "not distinct"),
        "cut.csv": (lambda p: p.write_text(good.rsplit("3.0", 1)[0]), "it holds 2 rows, but its header says 3"),
        "scan.csv": (lambda p: p.write_text("radius_m,theory,peak,error\n5.0,takagi-taupin,0.8,\n"), "a scan table"),
        "noentry.h5": (lambda p: h5py.File(p, "w").close(), "it has no /entry"),
        "text.h5": (
            lambda p: _hdf5_curve(p, np.array(["a"] * 8, dtype=h5py.string_dtype())),
            "/entry/data/total holds text, not numbers",
        ),
        "external.h5": (
            lambda p: _hdf5_curve(p, {"shape": (8,), "dtype": "u1", "external": [("/etc/passwd", 0, 8)]}),
            "/entry/data/total has external storage",
        ),
        "linked.h5": (
            lambda p: _hdf5_curve(p, link=h5py.ExternalLink(str(other), "/entry")),
            "/entry is an external link",
        ),
        "soft.h5": (
            lambda p: _hdf5_curve(p, h5py.SoftLink("/entry/data/theta_urad")),
            "/entry/data/total is a soft link",
        ),
        "notes.h5": (lambda p: p.write_text("#F a text file\n"), "not an HDF5 file"),
        "declared.h5": (
            lambda p: _hdf5_curve(p, {"shape": (10**11,), "dtype": "f8", "chunks": (1024,)}),
            "more than the 2147483648 bytes",
        ),
    }


def test_every_file_that_holds_no_curve_is_one_error_that_names_it_and_why(tmp_path):
    import signal

    def hung(*_):
        raise AssertionError("load blocked")

    signal.signal(signal.SIGALRM, hung)
    for name, (make, reason) in _hostile_files(tmp_path).items():
        path = tmp_path / name
        make(path)
        signal.alarm(60)  # a FIFO read without O_NONBLOCK would wait for ever; a loaded machine is slow
        try:
            with pytest.raises(bendoscope.CurveFileError, match=reason) as e:
                bendoscope.load(path)
        finally:
            signal.alarm(0)
        assert e.value.path == str(path) and str(e.value).startswith(f"{path}: "), name


@pytest.mark.parametrize("extension", [".csv", ".dat"])
def test_a_file_cut_at_the_end_of_a_row_is_refused(crystal, tmp_path, extension):
    path = tmp_path / f"c{extension}"
    bendoscope.curve(crystal, SETUP, points=101, attenuation="photo").save(path)
    lines = path.read_text().splitlines(keepends=True)
    path.write_text("".join(lines[:-30]))
    with pytest.raises(bendoscope.CurveFileError, match="it holds 71 rows, but its header says 101"):
        bendoscope.load(path)


def test_columns_named_as_the_curves_own_attributes_do_not_replace_them(tmp_path):
    path = tmp_path / "c.csv"
    path.write_text(
        "theta_urad,total,summary,columns,metadata,__class__\n1,0.2,1,2,3,4\n2,0.8,5,6,7,8\n3,0.1,9,9,9,9\n"
    )
    back = bendoscope.load(path)
    assert back.columns == ("theta_urad", "total", "summary", "columns", "metadata", "__class__")
    assert back.summary().peak == 0.8 and back.metadata == {} and type(back) is bendoscope.files.StoredCurve
    assert list(back["summary"]) == [1, 5, 9] and list(back["__class__"]) == [4, 8, 9]
    assert list(back.to_dataframe()["metadata"]) == [3, 7, 9]


PLATES = {
    "held Si": bendoscope.Plate(material="Si", reflection=(1, 1, 1), bending_axis=(1, -1, 0), holding="held"),
    "turned": bendoscope.Plate(material="Si", reflection=(1, 1, 1), bending_axis=(1, -1, 0)).rotated(30),
    "own constants, toroid": bendoscope.Plate(
        material={"C11": 165.78, "C12": 63.94, "C44": 79.62},
        reflection=(1, 1, 1),
        bending_axis=(1, -1, 0),
        holding="held",
        sagittal_radius_m=20.0,
        lattice_constant_m=5.431e-10,
    ),
    "isotropic held": bendoscope.Plate(holding="held"),
}


@pytest.mark.parametrize("extension", [".h5", ".csv", ".dat"])
@pytest.mark.parametrize("name", list(PLATES))
def test_a_saved_curve_records_its_whole_plate_and_load_makes_it_again(crystal, tmp_path, name, extension):
    plate = PLATES[name]
    c = bendoscope.curve(crystal, SETUP, plate=plate, points=51, attenuation="photo")
    c.save(tmp_path / f"c{extension}")
    back = bendoscope.load(tmp_path / f"c{extension}")
    assert back.plate == plate and back.metadata["plate_holding"] == plate.holding
    if plate.material == "Si":
        assert back.metadata["plate_C44_GPa"] == 79.62 and "CRC Handbook" in back.metadata["plate_elastic_source"]
        assert back.metadata["plate_description"].startswith("Si plate (1 1 1) bent about [")
    elif plate.material is None:
        assert back.metadata["plate_material"] == "isotropic" and back.metadata["plate_poisson_ratio"] == 0.224


def test_an_energy_curve_file_records_its_crystal_file_tolerance_and_plate(crystal, tmp_path):
    plate = PLATES["held Si"]
    e = bendoscope.curve(
        crystal, SETUP, energy_eV=[49990.0, 50000.0, 50010.0], plate=plate, tolerance=1e-6, attenuation="photo"
    )
    for extension in (".h5", ".csv"):
        e.save(tmp_path / f"e{extension}")
        back = bendoscope.load(tmp_path / f"e{extension}")
        assert back.metadata["crystal_file"] == crystal.path and back.metadata["tolerance"] == 1e-6
        assert back.plate == plate and back.metadata["glancing_angle_rad"] == e.glancing_angle_rad


def test_a_scan_file_records_its_plate(crystal, tmp_path):
    from bendoscope.files import write_scan_h5

    held = bendoscope.scan(crystal, SETUP, radius_m=[5.0, 10.0], points=51, plate=PLATES["held Si"], progress=False)
    write_scan_h5(held, tmp_path / "s.h5")
    with h5py.File(tmp_path / "s.h5") as f:
        attrs = f["entry/scan"].attrs
        assert attrs["plate_material"] == "Si" and list(attrs["plate_bending_axis"]) == [1, -1, 0]
        assert attrs["plate_holding"] == "held" and attrs["plate_C11_GPa"] == 165.78


def test_nexus_viewers_open_a_curve_and_a_scan_at_their_data(crystal, tmp_path):
    from bendoscope.files import write_scan_h5

    bendoscope.curve(crystal, SETUP, points=51).save(tmp_path / "c.h5")
    table = bendoscope.scan(crystal, SETUP, radius_m=[5.0, 10.0], asymmetry_deg=[50.0, 60.0], points=51)
    write_scan_h5(table, tmp_path / "s.h5")
    for name, group in (("c.h5", "data"), ("s.h5", "scan")):
        with h5py.File(tmp_path / name) as f:
            assert f.attrs["default"] == "entry" and f["entry"].attrs["default"] == group
            data = f["entry"][group]
            signal, axes = data[data.attrs["signal"]], np.atleast_1d(data.attrs["axes"]).tolist()
            assert len(axes) == signal.ndim == 1 and data[axes[0]].shape == signal.shape, name
    with h5py.File(tmp_path / "s.h5") as f:
        assert list(f["entry/scan"].attrs["scan_axes"]) == ["radius_m", "asymmetry_deg"]
        assert f["entry/scan"].attrs["asymmetry_deg_indices"] == 0
    from silx.io.nxdata import get_default

    for name in ("c.h5", "s.h5"):
        with silx.io.open(str(tmp_path / name)) as f:
            assert get_default(f).is_valid, name  # what a viewer plots on opening


def test_both_theories_at_both_polarizations_save_as_six_scans_of_the_programs_layout(crystal, tmp_path):
    curves = bendoscope.curve(crystal, SETUP, theory="both", polarization="both", points=51, attenuation="photo")
    curves.save(tmp_path / "c.dat")
    scans = bendoscope.files.read_curves(tmp_path / "c.dat")
    assert [s.theory for s in scans] == ["penning-polder", "takagi-taupin"] * 3
    for stored, made in zip(scans, (c for both in curves for c in both)):
        np.testing.assert_allclose(stored.total, made.total, rtol=1e-6, atol=1e-300)
    with pytest.raises(ValueError, match="save each theory's apart"):
        curves.save(tmp_path / "c.h5")
