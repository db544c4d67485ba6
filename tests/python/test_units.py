"""Values with units as the tools read them."""
import math

import pytest

from bendoscope.units import UnitError, is_axis, parse_polarization, parse_polarizations, parse_value, parse_values


@pytest.mark.parametrize(
    "text, kind, expected",
    [
        ("50keV", "energy", 50000.0),
        ("50000", "energy", 50000.0),
        ("50 keV", "energy", 50000.0),
        ("0.05MeV", "energy", 50000.0),
        ("33.169keV", "energy", 33169.0),  # decimal scaling: no 33169.000000000004
        ("1e3eV", "energy", 1000.0),
        ("5m", "radius", 5.0),
        ("500cm", "radius", 5.0),
        ("12.98", "radius", 12.98),
        ("0", "radius", 0.0),
        ("60deg", "asymmetry", 60.0),
        ("60°", "asymmetry", 60.0),
        ("-60", "asymmetry", -60.0),
        ("1rad", "asymmetry", 180.0 / math.pi),
        ("1mm", "thickness", 1.0),
        ("0.7", "thickness", 0.7),
        ("300um", "thickness", 0.3),
        ("300µm", "thickness", 0.3),
        ("0.1cm", "thickness", 1.0),
        (".224", "poisson", 0.224),
        ("-120", "dtheta", -120.0),
        ("0.1mrad", "dtheta", 100.0),
    ],
)
def test_single_values(text, kind, expected):
    assert parse_value(text, kind) == expected


@pytest.mark.parametrize(
    "text, kind, expected",
    [
        ("1:50:50", "radius", [float(v) for v in range(1, 51)]),
        ("20:60keV:5", "energy", [20000.0, 30000.0, 40000.0, 50000.0, 60000.0]),
        ("20keV:60keV:3", "energy", [20000.0, 40000.0, 60000.0]),
        ("89:30:60", "asymmetry", None),  # descending, both ends kept
        ("1,2,5", "radius", [1.0, 2.0, 5.0]),
        ("20keV,30,40", "energy", [20000.0, 30000.0, 40000.0]),
        ("1m,200cm", "radius", [1.0, 2.0]),
        ("5:5:1", "radius", [5.0]),
        ("-100:100:5", "dtheta", [-100.0, -50.0, 0.0, 50.0, 100.0]),
        ("7", "radius", [7.0]),
    ],
)
def test_lists_and_ranges(text, kind, expected):
    values = parse_values(text, kind)
    if expected is None:
        assert len(values) == 60 and values[0] == 89.0 and values[-1] == 30.0
        assert all(a > b for a, b in zip(values, values[1:]))
    else:
        assert values == expected


@pytest.mark.parametrize(
    "text, kind, fragment",
    [
        ("5kg", "radius", "'kg' is not a unit of the radius"),
        ("abc", "energy", "not a photon energy"),
        ("50 keV extra", "energy", "not a photon energy"),
        ("5meV", "energy", "meV is not a unit"),  # never read as MeV
        ("0.2mm", "poisson", "takes no unit"),
        ("1:2", "radius", "START:STOP:COUNT"),
        ("1:2:3:4", "radius", "START:STOP:COUNT"),
        ("1:2:3.5", "radius", "whole number"),
        ("1:2:3m", "radius", "whole number"),
        ("1:2:1", "radius", "at least two values"),
        ("1:2:0", "radius", "at least two values"),
        ("1m,2mm,3", "radius", "bare number among several units"),
        ("1,,2", "radius", "empty entry"),
        ("1e999", "energy", "out of range"),
    ],
)
def test_refused_values(text, kind, fragment):
    with pytest.raises(UnitError, match=fragment):
        parse_values(text, kind)


def test_axis_texts_are_told_from_single_values():
    assert [is_axis(t) for t in ("1:50:50", "1,2", "50keV", "-5")] == [True, True, False, False]


@pytest.mark.parametrize(
    "text, code", [("s", 1), ("S", 1), ("p", 2), ("unpolarized", 3), ("unpolarised", 3), ("1", 1), ("3", 3), (2, 2)]
)
def test_polarization(text, code):
    assert parse_polarization(text) == code


def test_polarization_lists_and_refusals():
    assert parse_polarizations("s,p,unpolarized") == [1, 2, 3]
    for bad in ("q", "4", 0, "s p"):
        with pytest.raises(UnitError, match="not a polarization"):
            parse_polarization(bad)
