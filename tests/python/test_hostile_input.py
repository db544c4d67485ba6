"""Input a user should not give, answered with a message that names what is wrong, rather
than a cast error of the bindings, a wrong blame or a curve of NaN."""

import math

import pytest

import bendoscope

SILICON = {"material": "Si", "reflection": (1, 1, 1), "bending_axis": (1, -1, 0)}
OWN_CONSTANTS = {
    "material": {"C11": 165.6, "C12": 63.9, "C44": 79.5},
    "reflection": (1, 1, 1),
    "bending_axis": (1, -1, 0),
}


@pytest.mark.parametrize(
    "changes, message",
    [
        (
            {"reflection": (10**30, 1, 1)},
            r"reflection \(1000000000000000000000000000000, 1, 1\): must be three whole",
        ),
        ({"reflection": (2**31, 1, 1)}, r"reflection \(2147483648, 1, 1\): must be three whole"),
        ({"bending_axis": (10**400, 1, 0)}, r"bending_axis must be three numbers, such as \(1, -1, 0\), not \(1000"),
        ({"material": 5}, r"material 5: must be None, a crystal of the elastic-constant table"),
        ({"lattice_constant_m": "5.4x"}, r"lattice_constant_m: '5.4x'"),
        ({"sagittal_radius_m": "far"}, r"sagittal_radius_m: 'far'"),
        ({"material": {"C11": "x", "C12": 63.9, "C44": 79.5}}, r"material C11: 'x'"),
    ],
)
def test_a_plate_value_of_the_wrong_kind_is_refused_by_its_name(changes, message):
    with pytest.raises(ValueError, match=message):
        bendoscope.Plate(**{**SILICON, **changes})


def test_plate_lengths_may_carry_units():
    plate = bendoscope.Plate(**OWN_CONSTANTS, lattice_constant_m="5.4309A", sagittal_radius_m="20m")
    assert plate.lattice_constant_m == pytest.approx(5.4309e-10, rel=1e-15) and plate.sagittal_radius_m == 20.0


@pytest.mark.parametrize(
    "lattice, message",
    [
        (-5.43e-10, "the lattice constant -5.43e-10 m must be a finite length above 0"),
        (math.inf, "the lattice constant inf m must be a finite length above 0"),
        (0.0, "need the crystal's lattice constant"),
    ],
)
def test_a_lattice_constant_below_zero_is_not_called_missing(crystal, lattice, message):
    with pytest.raises(bendoscope.SetupError, match=message):
        bendoscope.Plate(**OWN_CONSTANTS, lattice_constant_m=lattice).check(crystal)


@pytest.mark.parametrize("scale", [1e-300, 1e300])
def test_a_bending_axis_of_any_length_is_its_direction(crystal, scale):
    derived = bendoscope.derive(crystal, bendoscope.Setup())
    scaled = bendoscope.Plate(**{**SILICON, "bending_axis": (scale, -scale, 0)})
    scaled.check(crystal)
    assert scaled.poisson_ratio(derived) == pytest.approx(bendoscope.Plate(**SILICON).poisson_ratio(derived), rel=1e-14)


def test_an_isotropic_plate_refuses_an_axis_along_its_reflection(crystal):
    plate = bendoscope.Plate(reflection=(1, 1, 1), bending_axis=(1, 1, 1))
    with pytest.raises(bendoscope.SetupError, match=r"not perpendicular to the reflection \(1 1 1\)"):
        plate.check(crystal)
    with pytest.raises(bendoscope.SetupError, match="not perpendicular"):
        bendoscope.curve(crystal, bendoscope.Setup(), theta_urad=[0.0], theory="takagi-taupin", plate=plate)


def test_too_many_threads_says_the_limit(crystal):
    with pytest.raises(ValueError, match="threads 1000000: must be 0 .every core. or a count up to 65536"):
        bendoscope.curve(crystal, bendoscope.Setup(), theta_urad=[0.0], theory="takagi-taupin", threads=10**6)


@pytest.mark.parametrize(
    "setup, plate, tolerance, message",
    [
        (
            {"radius_m": 1e-300},
            None,
            1e-7,
            r"radius of curvature 1e-300 m is smaller than the plate's thickness, 0.0007 m",
        ),
        ({"radius_m": -1e-4}, None, 1e-7, r"radius of curvature -0.0001 m is smaller than the plate's thickness"),
        ({}, {"sagittal_radius_m": 1e-300}, 1e-7, r"sagittal radius 1e-300 m is smaller than the plate's thickness"),
        ({}, None, 1e-30, r"tolerance 1e-30 is below 1e-12"),
    ],
)
def test_a_setting_no_point_can_converge_in_is_refused_with_its_limit(crystal, setup, plate, tolerance, message):
    # Each gave a curve of NaN alone, with a summary of peak 0 and no warning.
    plate = None if plate is None else bendoscope.Plate(**plate)
    with pytest.raises(ValueError, match=message):
        bendoscope.curve(
            crystal, bendoscope.Setup(**setup), points=51, theory="takagi-taupin", plate=plate, tolerance=tolerance
        )


def test_a_scan_row_of_a_radius_below_the_thickness_says_why(crystal):
    table = bendoscope.scan(
        crystal, bendoscope.Setup(), theory="takagi-taupin", points=51, attenuation="photo", radius_m=[1e-300, 5.0]
    )
    assert "smaller than the plate's thickness" in table["error"][0] and table["error"][1] is None


@pytest.mark.parametrize("angle", [math.nan, math.inf, -math.inf])
def test_a_glancing_angle_that_is_not_finite_is_refused(crystal, angle):
    # It was taken for "none", the Bragg angle.
    for energies in ("auto", [33100.0, 33200.0]):
        with pytest.raises(bendoscope.SetupError, match=f"the glancing angle is {angle}: it must be a finite angle"):
            bendoscope.curve(
                crystal,
                bendoscope.Setup(),
                energy_eV=energies,
                points=51,
                glancing_angle_deg=angle,
                theory="penning-polder",
            )


def test_setup_fields_take_units_as_the_tools_do():
    s = bendoscope.Setup(photon_energy_eV="80keV", radius_m="500cm", asymmetry_deg="60deg", thickness_mm="300um")
    assert (s.photon_energy_eV, s.radius_m, s.asymmetry_deg, s.thickness_mm) == (80000.0, 5.0, 60.0, 0.3)
    assert bendoscope.Setup().replace(photon_energy_eV="33.169keV").photon_energy_eV == 33169.0
    with pytest.raises(
        bendoscope.SetupError, match="photon_energy_eV: '80kV': 'kV' is not a unit of the photon energy"
    ):
        bendoscope.Setup(photon_energy_eV="80kV")


def test_a_tool_option_given_to_scan_is_pointed_to_its_keyword(crystal):
    with pytest.raises(ValueError, match="'jobs' is not a scan axis: for the tool's --jobs, give threads="):
        bendoscope.scan(crystal, bendoscope.Setup(), jobs=8, radius_m=[1, 2])


def test_a_range_count_over_the_limit_is_refused_before_it_is_expanded(crystal):
    # Expanded first, the range filled 4 GB of memory before any limit was met.
    with pytest.raises(bendoscope.scans.TooManySettings, match=r"30,000,000,000 settings \(10000000000 × 3\)"):
        bendoscope.scan(crystal, bendoscope.Setup(), radius_m="1:10:10000000000", asymmetry_deg=[50, 60, 70])
    with pytest.raises(ValueError, match="10000000000 points, more than a curve's limit of 100000000"):
        bendoscope.curve(crystal, bendoscope.Setup(), points=10**10)


@pytest.mark.parametrize(
    "args", [["--range", "-10:10:10000000000"], ["--energy-scan", "--range", "33keV:33.2keV:10000000000"]]
)
def test_the_curve_tool_checks_a_range_count_first(tmp_path, args):
    import subprocess
    import sys

    from conftest import EXAMPLE_CRYSTAL

    run = subprocess.run(
        [sys.executable, "-m", "bendoscope.cli.curve", "--crystal", str(EXAMPLE_CRYSTAL), *args],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert run.returncode == 2
    assert run.stderr == (
        f"bendoscope-curve: --range {args[-1]}: 10000000000 points, more than a curve's limit " "of 100000000\n"
    )


@pytest.mark.parametrize(
    "name, args, status, message",
    [
        # 400° ran as 40°.
        (
            "curve",
            ["--asymmetry", "400deg"],
            1,
            "asymmetry_deg = 400: the Laue case needs θB < α < 180° − θB and the Bragg case "
            "180° − θB < α < 180° + θB, 3.42° < α < 176.58° or 176.58° < α < 183.42° here",
        ),
        ("curve", ["--asymmetry", "1deg"], 1, "3.42° < α < 176.58° or 176.58° < α < 183.42° here"),
        # argparse took the minus sign for an option.
        (
            "curve",
            [
                "--theory",
                "takagi-taupin",
                "--elastic-constants",
                "165.6,63.9,79.5",
                "--reflection",
                "1",
                "1",
                "1",
                "--bending-axis",
                "1",
                "-1",
                "0",
                "--lattice-constant",
                "-5A",
            ],
            1,
            "the lattice constant -5e-10 m must be a finite length above 0",
        ),
        # A curve of NaN, exit status 0.
        ("curve", ["--theory", "takagi-taupin", "--tolerance", "1e-30"], 2, "tolerance 1e-30 is below 1e-12"),
        # Both were accepted.
        ("scan", ["--radius", "1,2", "--chunk", "0"], 2, "argument --chunk: '0' is not a count of settings, 1 or more"),
        (
            "scan",
            ["--radius", "1,2", "--chunk", "-5"],
            2,
            "argument --chunk: '-5' is not a count of settings, 1 or more",
        ),
    ],
)
def test_tool_options_out_of_their_range(tmp_path, name, args, status, message):
    import subprocess
    import sys

    from conftest import EXAMPLE_CRYSTAL

    run = subprocess.run(
        [
            sys.executable,
            "-m",
            f"bendoscope.cli.{name}",
            "--crystal",
            str(EXAMPLE_CRYSTAL),
            "--attenuation",
            "photo",
            "--points",
            "51",
            *args,
        ],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert run.returncode == status, run.stderr
    assert message in run.stderr and "Traceback" not in run.stderr


class _OutputInterruptedAgain:
    """The scan tool's output file, taking a second Ctrl-C as the rows go out."""

    def __init__(self, path):
        self.path, self.temp, self.discarded = str(path), str(path) + ".part", False

        class File:
            def write(self, text):
                raise KeyboardInterrupt

        self.file = File()

    def discard(self):
        self.discarded = True

    def commit(self):
        raise AssertionError("an interrupted table is not committed")


def test_a_second_ctrl_c_while_the_finished_rows_are_written_says_so(tmp_path, capsys):
    # It ended with status 130 and nothing said: the user could not tell the file was not written.
    import argparse

    import pandas as pd

    from bendoscope.cli import scan as scan_tool

    output = _OutputInterruptedAgain(tmp_path / "s.csv")
    status = scan_tool.finish_incomplete(
        argparse.Namespace(output=output.path),
        output,
        pd.DataFrame({"radius_m": [1.0, 2.0]}),
        "# incomplete\n",
        "interrupted",
        130,
    )
    assert status == 130 and output.discarded
    assert capsys.readouterr().err == (
        f"bendoscope-scan: interrupted, and interrupted again while writing: the 2 "
        f"finished rows were not written; {output.path} is left as it was\n"
    )
