"""Failures come back as the package's exceptions with the program's texts,
and the interpreter goes on computing."""

import math
import pickle

import numpy as np
import pytest

import bendoscope
from bendoscope.units import parse_polarization
from conftest import EXAMPLE_CRYSTAL


def program_lines(folder):
    """The program's console and error output of a finished run, line by line, stripped."""
    return {line.strip() for line in (folder / "console.txt").read_text(errors="replace").splitlines()}


def cut(at):
    return EXAMPLE_CRYSTAL.read_bytes()[:at]


def malformed():
    lines = EXAMPLE_CRYSTAL.read_bytes().split(b"\n")
    lines[5] = b"many"  # the count of atom kinds
    return b"\n".join(lines)


@pytest.mark.parametrize(
    "text",
    [cut(0), cut(300), cut(len(EXAMPLE_CRYSTAL.read_bytes()) // 2), malformed()],
    ids=["empty", "cut-in-header", "cut-in-energy-table", "malformed-count"],
)
def test_a_broken_crystal_file_raises_the_programs_message(run_program, monkeypatch, text):
    folder = run_program(crystal_text=text)
    # Loaded under the name the program opened it by, the message is the same.
    monkeypatch.chdir(folder)
    with pytest.raises(bendoscope.CrystalFileError) as e:
        bendoscope.Crystal("Si111.crystal")
    output = program_lines(folder)
    # The library names the file first; the program's own lines follow.
    first, *program = e.value.message.split("\n")
    assert first.endswith(": Si111.crystal") or "Si111.crystal" in first, first
    assert all(line.strip() in output for line in program), (e.value.message, output)


def test_a_missing_file_then_a_curve_in_the_same_interpreter(tmp_path):
    missing = tmp_path / "none.crystal"
    with pytest.raises(bendoscope.CrystalFileError, match="^CRYSTAL_FH: Error opening file: ") as e:
        bendoscope.Crystal(missing)
    assert str(missing) in e.value.message
    for text in (cut(300), malformed()):
        path = tmp_path / "broken.crystal"
        path.write_bytes(text)
        with pytest.raises(bendoscope.Error):
            bendoscope.Crystal(path)
    c = bendoscope.curve(bendoscope.Crystal(EXAMPLE_CRYSTAL), bendoscope.Setup())
    assert c.summary().peak > 0.1


@pytest.mark.parametrize(
    "change, input_change",
    [
        ({"asymmetry_deg": 1.0}, {"asymmetry_deg": "1.0"}),
        ({"polarization": 4}, {"polarization": "4"}),
    ],
)
def test_setup_aborts_carry_the_programs_text(crystal, run_program, change, input_change):
    with pytest.raises(bendoscope.SetupError) as e:
        bendoscope.derive(crystal, bendoscope.Setup(**change))
    abort_line = (run_program(**input_change) / "bendoscope.dat").read_text().splitlines()[-1]
    assert e.value.message.startswith(abort_line.strip())


@pytest.mark.parametrize("asymmetry", [1.0, 184.0, 400.0, -300.0])
def test_an_asymmetry_outside_the_laue_and_bragg_cases_says_their_ranges(crystal, asymmetry):
    # 400° and -300° the program takes as 40° and 60°: a slip, refused with the rest.
    with pytest.raises(bendoscope.SetupError) as e:
        bendoscope.derive(crystal, bendoscope.Setup(asymmetry_deg=asymmetry))
    assert e.value.message == (
        "bendoscope ABORTED: ASYMMETRY FACTOR NOT CONSISTENT WITH CHOSEN GEOMETRY "
        f"(asymmetry_deg = {asymmetry:g}: the Laue case needs θB < α < 180° − θB and the Bragg case "
        "180° − θB < α < 180° + θB, 3.42° < α < 176.58° or 176.58° < α < 183.42° here)"
    )


def test_a_photon_energy_outside_the_file_range(crystal):
    # One line: the reader's block and the program's abort line followed it, with "1e+05 eV".
    low, high = crystal.energy_range_eV
    for energy in (90000, 100000):
        with pytest.raises(bendoscope.SetupError) as e:
            bendoscope.curve(crystal, bendoscope.Setup(photon_energy_eV=energy))
        assert e.value.message == f"{energy} eV is outside this crystal file's {low:g}\u2013{high:g} eV"


@pytest.mark.parametrize("polarization", ["x", 1.5, True, 1e300, 2**40, "s p", None])
def test_a_polarization_that_is_not_one_of_the_three(polarization):
    with pytest.raises(bendoscope.SetupError, match="polarization .*: use 1 or 's'"):
        bendoscope.Setup(polarization=polarization)


@pytest.mark.parametrize(
    "name, code",
    [
        ("s", 1),
        ("S", 1),
        ("sigma", 1),
        ("p", 2),
        ("pi", 2),
        ("unpolarized", 3),
        ("unpolarised", 3),
        ("u", 3),
        ("3", 3),
        (2, 2),
        (3.0, 3),
        (np.int64(2), 2),
    ],
)
def test_a_polarization_is_named_the_same_way_everywhere(name, code):
    assert bendoscope.Setup(polarization=name).polarization == code
    assert bendoscope.Setup().replace(polarization=name).polarization == code
    assert parse_polarization(name) == code


@pytest.mark.parametrize(
    "change, message",
    [
        ({"radius_m": "five"}, "radius_m: 'five' is not a radius of curvature"),
        ({"photon_energy_eV": None}, "photon_energy_eV None: not a number"),
        ({"thickness_mm": [1.0]}, "thickness_mm"),
    ],
)
def test_a_setup_value_that_is_not_a_number(change, message):
    with pytest.raises(bendoscope.SetupError, match=message):
        bendoscope.Setup(**change)
    with pytest.raises(ValueError, match=message):
        bendoscope.Setup().replace(**change)


def test_a_setup_is_a_value():
    s = bendoscope.Setup(photon_energy_eV=50000, radius_m=5, polarization="p")
    assert s == bendoscope.Setup(50000.0, 2, 5.0) and hash(s) == hash(bendoscope.Setup(50000.0, 2, 5.0))
    assert s != bendoscope.Setup() and s != s.as_dict()
    assert list(s.as_dict()) == list(bendoscope.Setup.fields) and s.as_dict()["radius_m"] == 5.0
    assert pickle.loads(pickle.dumps(s)) == s and eval(repr(s), {"Setup": bendoscope.Setup}) == s
    with pytest.raises(AttributeError):
        s.radius_m = 3.0
    with pytest.raises(TypeError, match="no field 'radius'"):
        s.replace(radius=3.0)
    with pytest.raises(TypeError, match="must be a bendoscope.Setup"):
        bendoscope.derive(bendoscope.Crystal(EXAMPLE_CRYSTAL), s.as_dict())


@pytest.mark.parametrize(
    "field, value",
    [
        ("radius_m", math.nan),
        ("photon_energy_eV", math.nan),
        ("asymmetry_deg", math.inf),
        ("thickness_mm", -math.inf),
        ("thickness_mm", -1.0),
        ("poisson_ratio", math.nan),
        ("poisson_ratio", -1.0),
        ("poisson_ratio", 5.0),
        ("poisson_ratio", -2.0),
    ],
)
@pytest.mark.parametrize("theory", ["penning-polder", "takagi-taupin", "both"])
def test_a_setup_value_out_of_its_range_is_refused_in_every_theory(crystal, field, value, theory):
    # These used to give an all-zero Penning–Polder curve without a word.
    with pytest.raises(bendoscope.SetupError, match=field):
        bendoscope.curve(crystal, bendoscope.Setup().replace(**{field: value}), theory=theory, points=51)
