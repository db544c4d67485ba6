"""The command-line tools, run as a user runs them, in a folder with an input file."""
import io
import os
import pty
import resource
import shutil
import signal
import socket
import subprocess
import sys
import time

import numpy as np
import pandas as pd
import pytest
from silx.io.specfile import SpecFile

import bendoscope
from bendoscope.files import read_input_file
from study_support import PROGRAM, REPO

BASE = bendoscope.Setup(photon_energy_eV=50000, radius_m=5, asymmetry_deg=60, thickness_mm=1)
SETTING = ["--energy", "50keV", "--radius", "5m", "--asymmetry", "60deg", "--thickness", "1mm"]


def tool(name, *args, cwd, stderr=subprocess.PIPE, timeout=120, env=None):
    return subprocess.run(
        [sys.executable, "-m", f"bendoscope.cli.{name}", *args],
        cwd=cwd,
        stdout=subprocess.PIPE,
        stderr=stderr,
        text=True,
        timeout=timeout,
        env=env,
    )


@pytest.fixture
def folder(tmp_path):
    for name in ("bendoscope.inp", "Si111.crystal"):
        shutil.copy(REPO / "examples" / name, tmp_path / name)
    return tmp_path


@pytest.fixture(scope="module")
def crystal():
    return bendoscope.Crystal(str(REPO / "examples" / "Si111.crystal"))


def test_curve_with_overrides(folder, crystal):
    run = tool("curve", *SETTING, "--plot", "curve.png", cwd=folder)
    assert run.returncode == 0, run.stderr
    direct = bendoscope.curve(crystal, BASE)
    s = direct.summary()
    assert f"FWHM        {s.fwhm_urad:.6g} µrad" in run.stdout
    assert f"integrated  {s.integrated_urad:.6g} µrad" in run.stdout
    assert f"bandwidth   {s.bandwidth_eV:.6g} eV" in run.stdout
    scan = SpecFile(str(folder / "bendoscope-curve.dat"))[0]
    np.testing.assert_allclose(scan.data_column_by_name("total"), direct.total, rtol=5e-7, atol=1e-300)
    assert (folder / "curve.png").stat().st_size > 10000
    # With values replaced, the input file's title no longer fits: the title line tells the setting.
    assert "#UT0 E = 50000 eV, R = 5 m, asymmetry 60 deg, t = 1 mm" in (folder / "bendoscope-curve.dat").read_text()


def test_curve_from_the_input_file_and_a_given_range(folder, crystal):
    run = tool("curve", "--range", "-100:300:401", "-o", "r.dat", cwd=folder)
    assert run.returncode == 0, run.stderr
    theta = SpecFile(str(folder / "r.dat"))[0].data_column_by_name("theta_inc[mrad]") * 1000
    assert len(theta) == 401
    np.testing.assert_allclose(theta[[0, 200, 400]], [-100, 100, 300], rtol=5e-7)
    # No override: the setting and the title are the input file's, the program's example.
    assert "#UT0 Si(111) bent Laue crystal at 33.169 keV" in (folder / "r.dat").read_text()
    inp = read_input_file(folder / "bendoscope.inp")
    direct = bendoscope.curve(crystal, inp.setup(), theta_urad=np.linspace(-100, 300, 401))
    np.testing.assert_allclose(
        SpecFile(str(folder / "r.dat"))[0].data_column_by_name("total"), direct.total, rtol=5e-7, atol=1e-300
    )


def test_takagi_taupin_option(folder):
    run = tool("curve", *SETTING, "--theory", "both", "-o", "both.dat", cwd=folder)
    scan = tool("scan", *SETTING, "--radius", "5,10", "--theory", "both", "--points", "201", cwd=folder)
    assert run.returncode == 0, run.stderr
    curves = SpecFile(str(folder / "both.dat"))
    assert len(curves) == 2 and curves[1].labels[-1] == "total"
    assert "Takagi-Taupin curve" in run.stdout
    assert scan.returncode == 0, scan.stderr
    table = pd.read_csv(io.StringIO(scan.stdout))
    assert list(table["theory"]) == ["penning-polder", "takagi-taupin"] * 2


def test_takagi_taupin_plate_options(folder, crystal):
    plate = ["--theory", "takagi-taupin", "--anticlastic", "suppressed", "--tolerance", "1e-3", "--points", "101"]
    run = tool("curve", *SETTING, *plate, cwd=folder)
    assert run.returncode == 0, run.stderr
    s = bendoscope.curve(
        crystal, BASE, theory="takagi-taupin", anticlastic="suppressed", tolerance=1e-3, points=101
    ).summary()
    assert "Takagi-Taupin curve, anticlastic suppressed, 101 points" in run.stdout
    assert f"FWHM        {s.fwhm_urad:.6g} µrad" in run.stdout
    assert (
        "mm, Poisson 0.224, polarization s, anticlastic suppressed\n" in (folder / "bendoscope-curve.dat").read_text()
    )
    scan = tool("scan", *SETTING, "--radius", "3,20", *plate, cwd=folder)
    assert scan.returncode == 0, scan.stderr
    table = pd.read_csv(io.StringIO(scan.stdout), float_precision="round_trip")
    direct = bendoscope.scan(
        crystal, BASE, radius_m=[3, 20], theory="takagi-taupin", anticlastic="suppressed", tolerance=1e-3, points=101
    )
    for column in ("fwhm_urad", "integrated_urad", "peak"):
        np.testing.assert_array_equal(table[column].to_numpy(), direct[column].to_numpy())
    refused = tool("curve", "--tolerance", "0", cwd=folder)
    assert refused.returncode == 2 and "--tolerance: '0' is not a positive number" in refused.stderr


def test_plate_options_give_the_librarys_plate(folder, crystal):
    options = [
        "--theory",
        "takagi-taupin",
        "--points",
        "101",
        "--material",
        "si",
        "--reflection",
        "1,1,1",
        "--bending-axis",
        "1",
        "-1",
        "0",
        "--holding",
        "held",
        "--sagittal-radius",
        "-2000cm",
    ]
    plate = bendoscope.Plate(
        material="si", reflection=(1, 1, 1), bending_axis=(1, -1, 0), holding="held", sagittal_radius_m=-20
    )
    run = tool("curve", *SETTING, *options, "--bending-axis-rotation", "60deg", cwd=folder)
    assert run.returncode == 0, run.stderr
    s = bendoscope.curve(crystal, BASE, theory="takagi-taupin", points=101, plate=plate.rotated(60)).summary()
    assert "curve, si plate (1 1 1) bent about [1 0 -1], held, sagittal radius -20 m, 101 points" in run.stdout
    assert f"integrated  {s.integrated_urad:.6g} µrad" in run.stdout
    # Beside it, the Penning–Polder curve says that it is of the isotropic plate.
    both = tool("curve", *SETTING, *options[2:], "--theory", "both", cwd=folder)
    assert both.returncode == 0, both.stderr
    assert "the Penning–Polder curve is of an isotropic plate of the setup's Poisson ratio 0.224" in both.stdout
    scan = tool("scan", *SETTING, *options, "--bending-axis-rotation", "0,60", cwd=folder)
    assert scan.returncode == 0, scan.stderr
    table = pd.read_csv(io.StringIO(scan.stdout), float_precision="round_trip")
    direct = bendoscope.scan(crystal, BASE, theory="takagi-taupin", points=101, plate=plate, rotation=[0, 60])
    assert list(table.columns[:1]) == ["bending_axis_rotation_deg"]
    for column in ("bending_axis_rotation_deg", "fwhm_urad", "integrated_urad"):
        np.testing.assert_array_equal(table[column].to_numpy(), direct[column].to_numpy())


PP_PLATE = "the Penning–Polder theory takes an isotropic Poisson ratio from the setup"


# The plate's refusals are the library's, on one line; a plate axis without its theory is the tool's.
@pytest.mark.parametrize(
    "name, args, status, message",
    [
        (
            "curve",
            ["--material", "quartz", "--reflection", "1,1,1", "--bending-axis", "1,-1,0"],
            1,
            "plate: no elastic constants for 'quartz' in the table (Si, Ge, GaAs, diamond)",
        ),
        (
            "curve",
            ["--material", "Si", "--reflection", "1", "1", "1", "--bending-axis", "1,1,0"],
            1,
            "the bending axis [1 1 0] is not perpendicular to the reflection (1 1 1)",
        ),
        (
            "curve",
            [
                "--elastic-constants",
                "165.78,63.94,79.62",
                "--reflection",
                "2,2,0",
                "--bending-axis",
                "0,0,1",
                "--lattice-constant",
                "5.431A",
            ],
            1,
            "D_SPACING",
        ),
        (
            "scan",
            ["--radius", "1,2", "--material", "Ge", "--reflection", "1,1,1", "--bending-axis", "1,-1,0"],
            1,
            "D_SPACING",
        ),
        ("scan", ["--radius", "1,2", "--bending-axis-rotation", "0,30"], 1, "needs the plate's reflection"),
        ("curve", ["--holding", "held", "--anticlastic", "free"], 2, "give --holding or --anticlastic, not both"),
        (
            "scan",
            ["--sagittal-radius", "10,20", "--theory", "penning-polder"],
            2,
            "sagittal_radius_m varies the Takagi–Taupin plate",
        ),
        # A plate for the Penning–Polder theory alone, which would ignore it: the library's refusal.
        ("curve", ["--holding", "held", "--theory", "penning-polder"], 2, PP_PLATE),
        (
            "curve",
            ["--material", "Si", "--reflection", "1,1,1", "--bending-axis", "1,-1,0", "--theory", "penning-polder"],
            2,
            PP_PLATE,
        ),
        ("curve", ["--energy-scan", "--holding", "held", "--theory", "penning-polder"], 2, PP_PLATE),
        (
            "scan",
            [
                "--radius",
                "1,2",
                "--material",
                "Si",
                "--reflection",
                "1,1,1",
                "--bending-axis",
                "1,-1,0",
                "--theory",
                "penning-polder",
            ],
            2,
            PP_PLATE,
        ),
    ],
)
def test_plate_refusals(folder, name, args, status, message):
    theory = [] if "--theory" in args else ["--theory", "takagi-taupin"]
    run = tool(name, *SETTING, "--points", "101", *theory, *args, cwd=folder)
    assert run.returncode == status and message in run.stderr, run.stderr
    assert len(run.stderr.strip().splitlines()) == 1, run.stderr


@pytest.mark.parametrize(
    "args, status, message",
    [
        (["--energy", "10keV"], 1, "10000 eV is outside this crystal file's"),  # the library's text
        (["--radius", "5kg"], 2, "'kg' is not a unit of the radius"),
        (["--polarization", "q"], 2, "not a polarization"),
        (["--range", "-100:300"], 2, "START:STOP:COUNT"),
        (["--range", "input"], 2, "only the Penning-Polder theory has: add --theory penning-polder"),
        (["--plot", "x.jpg"], 2, ".png, .pdf or .svg"),
        (["--crystal", "missing.crystal"], 2, "missing.crystal"),
    ],
)
def test_curve_refusals(folder, args, status, message):
    run = tool("curve", *args, cwd=folder)
    assert run.returncode == status, run.stderr
    assert message in run.stderr and run.stderr.startswith("bendoscope-curve: ")


def test_curve_input_file_problems(tmp_path):
    run = tool("curve", cwd=tmp_path)
    assert run.returncode == 2 and "no input file here" in run.stderr
    (tmp_path / "bendoscope.inp").write_text("Si111.crystal\ntitle\nabc\n")
    run = tool("curve", cwd=tmp_path)
    assert run.returncode == 2
    assert "bendoscope.inp, line 3: Bad real number in item 1 of list input" in run.stderr


def test_scan_table_and_axis_order(folder, crystal):
    run = tool(
        "scan",
        "--energy",
        "50keV",
        "--thickness",
        "1mm",
        "--asymmetry",
        "40,60",
        "--radius",
        "1:10:10",
        "--points",
        "401",
        "-o",
        "scan.csv",
        cwd=folder,
    )
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""  # not a terminal: no progress bar
    table = pd.read_csv(folder / "scan.csv", float_precision="round_trip")
    assert list(table.columns[:2]) == ["asymmetry_deg", "radius_m"]
    assert len(table) == 20 and list(table["radius_m"][:3]) == [1.0, 2.0, 3.0]
    direct = bendoscope.scan(crystal, BASE, asymmetry_deg=[40, 60], radius_m="1:10:10", points=401)
    for column in ("fwhm_urad", "integrated_urad", "peak", "bandwidth_eV", "B", "RMIN"):
        np.testing.assert_array_equal(table[column].to_numpy(), direct[column].to_numpy())


def test_scan_failing_settings_and_plots(folder):
    run = tool("scan", *SETTING[2:], "--energy", "10keV,50keV", "--plot", "lines.png", "-o", "s.csv", cwd=folder)
    assert run.returncode == 0, run.stderr
    table = pd.read_csv(folder / "s.csv", keep_default_na=False)
    assert table["error"][0] != "" and table["error"][1] == ""
    assert "2 rows (1 failed)" in run.stdout
    assert (folder / "lines.png").stat().st_size > 10000
    run = tool(
        "scan",
        "--radius",
        "1:10:5",
        "--asymmetry",
        "40:80:5",
        "--plot",
        "map.png",
        "--value",
        "peak",
        "--points",
        "201",
        cwd=folder,
    )
    assert run.returncode == 0, run.stderr
    assert len(pd.read_csv(io.StringIO(run.stdout))) == 25
    assert (folder / "map.png").stat().st_size > 10000


def test_scan_heat_map_for_a_design_names_its_star(folder, crystal):
    run = tool(
        "scan",
        *SETTING,
        "--theory",
        "penning-polder",
        "--radius",
        "5:40:15",
        "--asymmetry",
        "40:85:10",
        "--points",
        "201",
        "-o",
        "s.csv",
        "--plot",
        "map.png",
        "--value",
        "integrated_urad",
        "--contour",
        "relative_bandwidth=1e-3",
        "--best",
        "integrated_urad",
        "--where",
        "relative_bandwidth=0.9e-3:1.1e-3",
        cwd=folder,
    )
    assert run.returncode == 0, run.stderr
    table = pd.read_csv(folder / "s.csv")
    inside = table[table["relative_bandwidth"].between(0.9e-3, 1.1e-3) & ~table["radius_warning"]]
    best = inside.loc[inside["integrated_urad"].idxmax()]
    assert run.stdout.splitlines()[-1] == (
        "star: Penning–Polder: largest integrated_urad with relative_bandwidth in 0.0009 … 0.0011 where the theory "
        f"holds: {best.integrated_urad:.4g} at radius_m {best.radius_m:g}, asymmetry_deg {best.asymmetry_deg:g}, "
        f"relative_bandwidth {best.relative_bandwidth:.4g}"
    )
    assert (folder / "map.png").stat().st_size > 10000


@pytest.mark.parametrize(
    "args, message",
    [
        (["--radius", "5m"], "no axis"),
        (["--radius", "1,2", "--energy", "1,2", "--thickness", "1,2", "--poisson", "0.2,0.3"], "4 axes"),
        (["--radius", "1,2", "--energy", "1,2", "--thickness", "1,2", "--plot", "p.png"], "one or two axes"),
        (["--radius", "1,2", "--plot", "p.png", "--value", "colour"], "--value colour"),
        (
            ["--radius", "1,2", "--plot", "p.png", "--contour", "relative_bandwidth=1e-3"],
            "--contour marks the heat map: give --plot and two axes",
        ),
        (["--radius", "1,2", "--asymmetry", "40,60", "--best", "peak"], "--best marks the heat map"),
        (
            ["--radius", "1,2", "--asymmetry", "40,60", "--plot", "p.png", "--contour", "relative_bandwidth"],
            "--contour relative_bandwidth: give a value and its level, as relative_bandwidth=1e-3",
        ),
        (
            ["--radius", "1,2", "--asymmetry", "40,60", "--plot", "p.png", "--where", "relative_bandwidth=2e-3:1e-3"],
            "--where relative_bandwidth=2e-3:1e-3: the window's low end must lie below its high end",
        ),
        (["--radius", "1,2", "--asymmetry", "40,60", "--plot", "p.png", "--best", "colour"], "--best colour: one of"),
        (["--radius", "1,2", "--jobs", "0"], "--jobs"),
        (["--radius", "1,2", "--anticlastic", "saddle"], "--anticlastic: invalid choice: 'saddle'"),
        (["--radius", "1,2", "--tolerance", "-1e-7"], "--tolerance: '-1e-7' is not a positive number"),
        (["--radius", "1,2", "--tolerance", "nan"], "--tolerance: 'nan' is not a positive number"),
        (
            ["--radius", "1:2:1000", "--asymmetry", "40:80:1000"],
            "the grid has 1,000,000 settings (1000 × 1000), more than --max-settings 200,000; "
            "--max-settings 1000000 scans it",
        ),
        (["--radius", "1:2:3", "--max-settings", "2"], "--max-settings 3 scans it"),
        (["--radius", "1,2", "--scheduler", ""], "--scheduler: an empty address"),
        (["--radius", "1,2", "-o", "missing/s.csv"], "-o missing/s.csv: No such file or directory"),
        (["--radius", "1,2", "-o", "."], "-o .: it exists and is not a regular file"),
    ],
)
def test_scan_refusals(folder, args, message):
    run = tool("scan", *args, cwd=folder)
    assert run.returncode == 2 and message in run.stderr, run.stderr


def test_progress_bar_only_on_a_terminal_and_only_for_long_scans(folder):
    def on_terminal(*args):
        leader, follower = pty.openpty()
        try:
            run = tool("scan", *args, "-o", "p.csv", cwd=folder, stderr=follower)
            os.close(follower)
            follower = None
            chunks = []
            while True:
                try:
                    chunk = os.read(leader, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                chunks.append(chunk)
            return run, b"".join(chunks).decode(errors="replace")
        finally:
            if follower is not None:
                os.close(follower)
            os.close(leader)

    # Settings enough for about three seconds on one thread, on this build; Penning–Polder's, the quickest.
    start = time.perf_counter()
    bendoscope.scan(
        str(REPO / "examples" / "Si111.crystal"),
        radius_m="1:100:100",
        threads=1,
        progress=False,
        theory="penning-polder",
    )
    count = max(200, int(100 * 3.0 / (time.perf_counter() - start)))
    run, err = on_terminal("--radius", f"1:100:{count}", "--jobs", "1", "--theory", "penning-polder")
    assert run.returncode == 0
    assert "setting" in err and f"/{count}" in err
    run, err = on_terminal("--radius", "1:10:10", "--points", "101", "--theory", "penning-polder")
    assert run.returncode == 0 and err == ""


def test_scan_on_a_scheduler(folder):
    import distributed

    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None) as cluster:
        remote = tool(
            "scan",
            "--radius",
            "1:20:20",
            "--energy",
            "10keV,50keV",
            "--points",
            "201",
            "--scheduler",
            cluster.scheduler_address,
            "--chunk",
            "7",
            cwd=folder,
        )
    local = tool("scan", "--radius", "1:20:20", "--energy", "10keV,50keV", "--points", "201", cwd=folder)
    assert remote.returncode == 0 and local.returncode == 0, remote.stderr
    assert remote.stdout == local.stdout


@pytest.fixture
def program_run(tmp_path):
    def run(**records):
        lines = (REPO / "examples" / "bendoscope.inp").read_text().splitlines()
        for index, text in records.items():
            lines[int(index[1:])] = text
        (tmp_path / "bendoscope.inp").write_text("\n".join(lines) + "\n")
        shutil.copy(REPO / "examples" / "Si111.crystal", tmp_path)
        subprocess.run([str(PROGRAM)], cwd=tmp_path, check=True, capture_output=True, timeout=60)
        return tmp_path

    return run


def test_plot_of_a_program_run(program_run):
    folder = program_run()
    run = tool("plot", cwd=folder)
    assert run.returncode == 0, run.stderr
    from matplotlib import image

    pixels = image.imread(str(folder / "bendoscope.png"))
    assert pixels.shape[:2] == (750, 1200)
    assert np.any(pixels[..., :3] < 0.95, axis=-1).mean() > 0.03


@pytest.mark.parametrize("records, cut", [({}, True), ({"r4": "-40.0"}, False)])
def test_plot_says_when_the_curve_is_cut_at_the_y_range(program_run, records, cut):
    # The example's Y range, -15 to 25, leaves the total at 2.9 % of its peak at Y = -15.
    folder = program_run(**records)
    run = tool("plot", cwd=folder)
    assert run.returncode == 0, run.stderr
    curve = bendoscope.read_curve_file(str(folder / "bendoscope.dat"))
    total = np.asarray(curve.total)
    note = (
        f"the curve is cut at the input's Y range: its total is still at {100 * total[0] / total.max():.2g} % "
        f"of its peak at Y = -15 (Δθ = {curve.theta_urad[0]:.4g} µrad)"
    )
    assert run.stderr == (f"bendoscope-plot: note: {note}\n" if cut else "")
    from bendoscope.plotting import curve_file_figure

    legend = " ".join(t.get_text() for t in curve_file_figure(curve).axes[0].get_legend().get_texts())
    assert ("2.9 % of its peak at Y = -15" in " ".join(legend.split())) == cut


@pytest.mark.parametrize(
    "records, word",
    [
        ({"r7": "4"}, "abort"),  # polarization 4: the run aborts after the header
        ({"r4": "30.0", "r5": "25.0"}, "empty"),  # Y max below Y min: no row
    ],
)
def test_plot_names_aborted_and_empty_runs(program_run, records, word):
    folder = program_run(**records)
    run = tool("plot", cwd=folder)
    assert run.returncode == 1
    assert run.stderr.startswith("bendoscope-plot: bendoscope.dat: ")
    assert word in run.stderr.lower()
    assert not (folder / "bendoscope.png").exists()


def test_plot_of_a_missing_file(tmp_path):
    run = tool("plot", "nothing.dat", cwd=tmp_path)
    assert run.returncode == 1 and "nothing.dat" in run.stderr


# More table than a pipe holds, in Penning–Polder's fraction of a second.
QUICK_LARGE_SCAN = ["--radius", "1:100:2000", "--points", "51", "--theory", "penning-polder"]


def test_a_reader_that_goes_away_ends_the_scan_quietly(folder):
    # bendoscope-scan ... | head -1: more table than a pipe holds, and the reader leaves.
    with subprocess.Popen(
        [sys.executable, "-m", "bendoscope.cli.scan", *QUICK_LARGE_SCAN],
        cwd=folder,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
    ) as child:
        assert child.stdout.read(20).startswith(b"radius_m,")
        child.stdout.close()
        err = child.stderr.read().decode()
        assert child.wait(timeout=120) == 1
    assert "Traceback" not in err and "Broken pipe" not in err


# Takagi–Taupin settings for a minute or more on two threads (timed by one setting on one thread).
LONG_SCAN = ["--theory", "takagi-taupin", "--radius", "20:100:30000", "--points", "2001", "--jobs", "2"]


def test_ctrl_c_ends_the_scan_tool_with_its_finished_rows_marked_incomplete(folder):
    # Long enough for the tool to start and finish a few settings on each thread, far from the scan's end.
    start = time.perf_counter()
    bendoscope.scan(
        str(REPO / "examples" / "Si111.crystal"),
        BASE,
        theory="takagi-taupin",
        radius_m=[20.0],
        threads=1,
        progress=False,
    )
    one_setting_s = time.perf_counter() - start
    with subprocess.Popen(
        [sys.executable, "-m", "bendoscope.cli.scan", *SETTING, *LONG_SCAN, "-o", "s.csv"],
        cwd=folder,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    ) as child:
        time.sleep(3 + 6 * one_setting_s)
        sent = time.perf_counter()
        child.send_signal(signal.SIGINT)
        status = child.wait(timeout=30)
        elapsed = time.perf_counter() - sent
        err = child.stderr.read()
    # The tool's own end: the rows written, the interpreter gone; slower under the sanitizers.
    assert status == 130 and elapsed < (3.0 if "libasan" in os.environ.get("LD_PRELOAD", "") else 1.0), err
    note = (folder / "s.csv").read_text().splitlines()[0]
    table = pd.read_csv(folder / "s.csv", comment="#")
    assert 0 < len(table) < 30000 and table["error"].isna().all()
    assert note == f"# incomplete: interrupted; {len(table)} of 30000 rows computed, the others are missing"
    assert err == f"bendoscope-scan: interrupted: {len(table)} finished rows written to s.csv, marked incomplete\n"


def test_the_scan_output_is_checked_before_the_scan_and_replaced_whole(folder):
    start = time.perf_counter()
    run = tool("scan", *LONG_SCAN, "-o", "missing/s.csv", cwd=folder)
    assert run.returncode == 2 and "-o missing/s.csv" in run.stderr
    assert time.perf_counter() - start < 5  # the scan itself takes several times that
    # Under a file-size limit of 20 kB the new table cannot be written: the old one stays, and nothing else.
    (folder / "s.csv").write_text("the old table\n")
    before = sorted(os.listdir(folder))

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (20 * 1024, resource.RLIM_INFINITY))

    run = subprocess.run(
        [sys.executable, "-m", "bendoscope.cli.scan", *QUICK_LARGE_SCAN, "-o", "s.csv"],
        cwd=folder,
        capture_output=True,
        text=True,
        preexec_fn=limit,
        timeout=120,
    )
    assert run.returncode == 2 and run.stderr == "bendoscope-scan: s.csv: File too large\n"
    assert (folder / "s.csv").read_text() == "the old table\n" and sorted(os.listdir(folder)) == before
    run = tool("scan", *QUICK_LARGE_SCAN, "-o", "s.csv", cwd=folder)
    assert run.returncode == 0 and len(pd.read_csv(folder / "s.csv")) == 2000
    umask = os.umask(0)
    os.umask(umask)
    assert (folder / "s.csv").stat().st_mode & 0o777 == 0o666 & ~umask and sorted(os.listdir(folder)) == before


def test_a_scan_h5_that_meets_a_file_size_limit_fails_cleanly_and_keeps_the_old_file(folder):
    (folder / "s.h5").write_text("the old table\n")
    before = sorted(os.listdir(folder))

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (20 * 1024, resource.RLIM_INFINITY))

    run = subprocess.run(
        [sys.executable, "-m", "bendoscope.cli.scan", *QUICK_LARGE_SCAN, "-o", "s.h5"],
        cwd=folder,
        capture_output=True,
        text=True,
        preexec_fn=limit,
        timeout=120,
    )
    assert run.returncode == 2 and run.stderr == "bendoscope-scan: s.h5: File too large\n"
    assert (folder / "s.h5").read_text() == "the old table\n" and sorted(os.listdir(folder)) == before


@pytest.mark.parametrize("output", ["s.csv", "s.h5"])
def test_a_scan_killed_while_it_computes_leaves_no_file_behind(folder, output):
    before = sorted(os.listdir(folder))
    with subprocess.Popen(
        [sys.executable, "-m", "bendoscope.cli.scan", *LONG_SCAN, "-o", output, "--no-progress"],
        cwd=folder,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    ) as child:
        time.sleep(4)  # started, and computing its rows
        child.kill()
        assert child.wait(timeout=30) == -signal.SIGKILL
    assert sorted(os.listdir(folder)) == before


PLATE = ["--material", "Si", "--reflection", "1", "1", "1", "--bending-axis", "1", "-1", "0", "--holding", "held"]


def test_a_crystals_plate_is_named_in_place_of_the_poisson_ratio_and_recorded(folder):
    curve = tool("curve", *SETTING, *PLATE, "--points", "101", "-o", "c.dat", cwd=folder)
    assert curve.returncode == 0, curve.stderr
    text = (folder / "c.dat").read_text()
    named = "Si plate (1 1 1) bent about [1 -1 0], held"
    assert curve.stdout.splitlines()[0].endswith(f"E = 50000 eV, {named}, polarization s")
    assert f"#UT0 E = 50000 eV, R = 5 m, asymmetry 60 deg, t = 1 mm, {named}, polarization s" in text
    assert "Poisson" not in text
    both = tool("curve", *SETTING, *PLATE, "--points", "101", "--theory", "both", "-o", "b.dat", cwd=folder)
    assert f"Poisson 0.224 (Penning-Polder), {named} (Takagi-Taupin)" in both.stdout
    for held in ("free", "held"):
        args = PLATE[:-1] + [held]
        run = tool("scan", *SETTING, *args, "--radius", "5,10", "--points", "51", "-o", f"{held}.csv", cwd=folder)
        assert run.returncode == 0, run.stderr
        table = pd.read_csv(folder / f"{held}.csv", keep_default_na=False)
        assert len(table) == 2 and set(table.plate_holding) == {held} and set(table.plate_material) == {"Si"}
        assert set(table.plate_bending_axis) == {"1 -1 0"} and set(table.plate_C11_GPa) == {165.78}
        assert list(table.columns)[-1] == "attenuation"


@pytest.mark.parametrize("output", ["c.h5", "c.csv"])
def test_the_curve_tool_writes_the_format_its_output_is_named_for(folder, crystal, output):
    run = tool("curve", *SETTING, "--points", "201", "-o", output, cwd=folder)
    assert run.returncode == 0, run.stderr
    back = bendoscope.load(folder / output)
    np.testing.assert_array_equal(back.total, bendoscope.curve(crystal, BASE, points=201).total)
    assert back.theory == "takagi-taupin" and back.title.startswith("E = 50000 eV, R = 5 m")
    both = tool("curve", *SETTING, "--theory", "both", "-o", output, cwd=folder)
    assert both.returncode == 2 and f"-o {output}: a .{output[2:]} file holds one curve" in both.stderr


@pytest.mark.parametrize("theory", ["penning-polder", "takagi-taupin", "both"])
def test_the_plot_tool_draws_the_curve_tools_own_file(folder, theory):
    run = tool("curve", *SETTING, "--points", "201", "--theory", theory, "-o", "c.dat", cwd=folder)
    assert run.returncode == 0, run.stderr
    plot = tool("plot", "c.dat", cwd=folder)
    assert plot.returncode == 0 and plot.stdout == "plot: c.png\n", plot.stderr
    assert (folder / "c.png").stat().st_size > 20000


def test_a_scheduler_that_is_not_there_fails_within_five_seconds_naming_its_address(folder):
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        address = f"tcp://127.0.0.1:{s.getsockname()[1]}"  # closed again: nothing listens there
    start = time.perf_counter()
    run = tool("scan", "--radius", "1,2", "--scheduler", address, cwd=folder)
    # The tool's own start-up (its imports) is several times slower under the sanitizers.
    assert time.perf_counter() - start < (10 if "libasan" in os.environ.get("LD_PRELOAD", "") else 5)
    assert run.returncode == 1 and run.stderr.startswith(f"bendoscope-scan: --scheduler {address}: no scheduler")
    assert "Traceback" not in run.stderr


def test_workers_that_cannot_import_the_package_are_named_and_the_old_table_stays(folder):
    import distributed

    (folder / "s.csv").write_text("the old table\n")
    # A worker of the system's Python without this build on its path: a virtual environment's case.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    with distributed.LocalCluster(n_workers=0, dashboard_address=None) as cluster:
        worker = subprocess.Popen(
            [
                sys.executable,
                "-m",
                "distributed.cli.dask_worker",
                cluster.scheduler_address,
                "--nthreads",
                "1",
                "--no-nanny",
                "--no-dashboard",
            ],
            env=env,
            cwd=folder,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        try:
            deadline = time.monotonic() + 60
            while not cluster.scheduler.workers and time.monotonic() < deadline:
                time.sleep(0.1)
            run = tool(
                "scan",
                "--radius",
                "1:20:20",
                "--points",
                "51",
                "--scheduler",
                cluster.scheduler_address,
                "-o",
                "s.csv",
                cwd=folder,
            )
        finally:
            worker.terminate()
            worker.wait(timeout=30)
    assert run.returncode == 1 and "bendoscope-scan: the workers cannot import bendoscope" in run.stderr
    assert "Traceback" not in run.stderr and (folder / "s.csv").read_text() == "the old table\n"


@pytest.mark.parametrize(
    "name, args",
    [("curve", ["--points", "101"]), ("scan", ["--radius", "1,2", "--points", "51"]), ("scan", QUICK_LARGE_SCAN)],
)
def test_a_full_standard_output_is_said_once_without_a_traceback(folder, name, args):
    with open("/dev/full", "w") as full:
        run = subprocess.run(
            [sys.executable, "-m", f"bendoscope.cli.{name}", *args],
            cwd=folder,
            stdout=full,
            stderr=subprocess.PIPE,
            text=True,
            timeout=120,
        )
    assert run.returncode == 1 and run.stderr == f"bendoscope-{name}: standard output: No space left on device\n"


@pytest.mark.parametrize(
    "name, args, status, hint",
    [
        # The file's range is 19–61 keV: 50 read as eV is outside, 50 keV inside.
        ("curve", ["--energy", "50"], 1, "; did you mean 50keV?"),
        ("curve", ["--energy", "5"], 1, None),  # 5 keV is outside too: no guess
        ("curve", ["--energy", "10keV"], 1, None),  # a unit was given
        ("scan", ["--energy", "50", "--radius", "1,2"], 0, "note: --energy 50 is read as eV; did you mean 50keV?"),
        (
            "curve",
            ["--radius", "5", "m"],
            2,
            "unrecognized arguments: m (a value and its unit are one word: --radius 5m)",
        ),
        ("scan", ["--radius=1,2", "--thickness", "1", "mm"], 2, "(a value and its unit are one word: --thickness 1mm)"),
        ("curve", ["--radus", "5m"], 2, "unrecognized arguments: --radus 5m (did you mean --radius?)"),
        ("plot", ["--ouput", "x.png"], 2, "(did you mean --output?)"),
    ],
)
def test_hints_for_the_usual_slips(folder, name, args, status, hint):
    run = tool(name, *args, cwd=folder)
    assert run.returncode == status, run.stderr
    if hint is None:
        assert "did you mean" not in run.stderr
    else:
        assert hint in run.stderr, run.stderr


@pytest.mark.parametrize(
    "args, origin",
    [
        ([], "            from ./bendoscope.inp"),
        (SETTING, "            R, α, t, E from the options; Poisson, polarization from ./bendoscope.inp"),
        (SETTING + ["--poisson", "0.3", "--polarization", "p"], "            from the options"),
    ],
)
def test_the_curve_summary_echoes_its_setting_and_where_each_value_came_from(folder, args, origin):
    run = tool("curve", *args, cwd=folder)
    assert run.returncode == 0, run.stderr
    setting, came_from = run.stdout.splitlines()[:2]
    expected = (
        "R = 5 m, α = 60 deg, t = 1 mm, E = 50000 eV"
        if args
        else "R = 12.98 m, α = 63.78 deg, t = 0.7 mm, E = 33169 eV"
    )
    assert setting.startswith("setting     " + expected) and came_from == origin
    assert setting.endswith("Poisson 0.3, polarization p" if "--poisson" in args else "Poisson 0.224, polarization s")


def test_the_plot_tool_names_its_file_once_and_its_option_as_it_is(tmp_path):
    (tmp_path / "bad.dat").write_text("not a curve\n")
    run = tool("plot", "bad.dat", cwd=tmp_path)
    assert run.returncode == 1 and run.stderr.startswith("bendoscope-plot: bad.dat: ")
    assert run.stderr.count("bad.dat") == 1
    run = tool("plot", "bad.dat", "-o", "x.jpg", cwd=tmp_path)
    assert run.returncode == 2 and "bendoscope-plot: -o x.jpg: the plot's format follows its name" in run.stderr


def test_attenuation_total_by_default_photo_on_request_refused_without_xraylib(folder, crystal, tmp_path):
    for name, option in (("total", []), ("photo", ["--attenuation", "photo"])):
        run = tool("curve", *SETTING, "--theory", "both", "--points", "201", *option, cwd=folder)
        assert run.returncode == 0, run.stderr
        assert run.stdout.count(f"µrad, attenuation {name}\n") == 2  # each theory's summary says it
        assert f"#C attenuation {name}\n" in (folder / "bendoscope-curve.dat").read_text()
        s = bendoscope.curve(crystal, BASE, theory="takagi-taupin", points=201, attenuation=name).summary()
        assert f"integrated  {s.integrated_urad:.6g} µrad" in run.stdout
        scan = tool("scan", *SETTING, "--radius", "5,10", "--points", "201", *option, cwd=folder)
        assert scan.returncode == 0, scan.stderr
        table = pd.read_csv(io.StringIO(scan.stdout), float_precision="round_trip")
        direct = bendoscope.scan(crystal, BASE, radius_m=[5, 10], points=201, attenuation=name)
        assert list(table["attenuation"]) == [name, name]
        np.testing.assert_array_equal(table["integrated_urad"].to_numpy(), direct["integrated_urad"].to_numpy())
    # A Python without xraylib's module: the default is refused, naming the package, never turned into photo.
    (tmp_path / "hide").mkdir()
    (tmp_path / "hide" / "xraylib.py").write_text("raise ImportError('no xraylib here')\n")
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([str(tmp_path / "hide"), os.environ.get("PYTHONPATH", "")])}
    for name in ("curve", "scan"):
        refused = tool(name, *SETTING, *(["--radius", "5,10"] if name == "scan" else []), cwd=folder, env=env)
        assert refused.returncode == 1 and "python3-xraylib" in refused.stderr, refused.stderr
    assert tool("curve", *SETTING, "--attenuation", "photo", cwd=folder, env=env).returncode == 0
