"""Values with units as people type them: ``50keV``, ``5m``, ``60deg``, ``1mm``.

Each quantity of a setting has a unit that a bare number means (eV, m, deg,
mm, µrad) and the units it accepts. A value may be one number, a list
(``1,2,5``) or a range ``START:STOP:COUNT`` of evenly spaced values, both ends
included (``1:50:50`` is 1, 2, ..., 50). Inside one list or range, a bare
number takes the unit written on its neighbours (``20:60keV:5`` runs from 20 to
60 keV); writing two different units there and leaving a number bare is
refused, since it cannot be told which one was meant.

Decimal scale factors are applied to the decimal text, so ``33.169keV`` is the
double nearest 33169 and ``0.7mm`` the double nearest 0.7.

>>> parse_value("50keV", "energy")
50000.0
>>> parse_values("1:50:50", "radius")[:3]
[1.0, 2.0, 3.0]
"""
from __future__ import annotations

import math
import numbers
import re
from dataclasses import dataclass
from decimal import Decimal

__all__ = [
    "QUANTITIES",
    "UnitError",
    "is_axis",
    "parse_polarization",
    "parse_polarizations",
    "parse_value",
    "parse_values",
    "value_count",
]


class UnitError(ValueError):
    """A value that cannot be read as the quantity it stands for."""


@dataclass(frozen=True)
class Quantity:
    name: str  # as a sentence names it
    unit: str  # what a bare number means
    scales: dict  # unit (lower case) -> factor to `unit`: Decimal when exact, float otherwise

    def units_text(self) -> str:
        seen = []
        for key in self.scales:
            shown = _DISPLAY.get(key, key)
            if shown and shown not in seen:
                seen.append(shown)
        return ", ".join(seen) if seen else "no unit"


_D = Decimal
_DEG_PER_RAD = 180.0 / math.pi
_URAD_PER_DEG = math.pi / 180.0 * 1.0e6

# How units are shown in messages; the keys of the scale tables are lower case.
_DISPLAY = {
    "ev": "eV",
    "kev": "keV",
    "mev": "MeV",
    "urad": "µrad",
    "µrad": "",
    "μrad": "",
    "um": "µm",
    "µm": "",
    "μm": "",
    "°": "",
    "a": "Å",
    "å": "",
    "degrees": "",
    "arcsec": "arcsec",
}

QUANTITIES = {
    "energy": Quantity("photon energy", "eV", {"ev": _D(1), "kev": _D(1000), "mev": _D(1000000)}),
    "radius": Quantity("radius of curvature", "m", {"m": _D(1), "cm": _D("0.01"), "mm": _D("0.001"), "km": _D(1000)}),
    "asymmetry": Quantity(
        "asymmetry angle",
        "deg",
        {"deg": _D(1), "°": _D(1), "degrees": _D(1), "rad": _DEG_PER_RAD, "mrad": _DEG_PER_RAD / 1000.0},
    ),
    "thickness": Quantity(
        "thickness",
        "mm",
        {"mm": _D(1), "um": _D("0.001"), "µm": _D("0.001"), "μm": _D("0.001"), "cm": _D(10), "m": _D(1000)},
    ),
    "poisson": Quantity("Poisson ratio", "", {"": _D(1)}),
    # The plate's: its bending axis turned about the reflection, and its second radius.
    "rotation": Quantity(
        "rotation of the bending axis",
        "deg",
        {"deg": _D(1), "°": _D(1), "degrees": _D(1), "rad": _DEG_PER_RAD, "mrad": _DEG_PER_RAD / 1000.0},
    ),
    "sagittal": Quantity("sagittal radius", "m", {"m": _D(1), "cm": _D("0.01"), "mm": _D("0.001"), "km": _D(1000)}),
    "lattice": Quantity("lattice constant", "Å", {"a": _D("1e-10"), "å": _D("1e-10"), "nm": _D("1e-9"), "m": _D(1)}),
    # Angular deviation from the Bragg angle.
    "dtheta": Quantity(
        "angular deviation",
        "µrad",
        {
            "urad": _D(1),
            "µrad": _D(1),
            "μrad": _D(1),
            "mrad": _D(1000),
            "rad": _D(1000000),
            "deg": _URAD_PER_DEG,
            "arcsec": _URAD_PER_DEG / 3600.0,
        },
    ),
}

_NUMBER = r"[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?"
_VALUE = re.compile(rf"^\s*({_NUMBER})\s*([^\s\d.+-][^\s]*)?\s*$")
_COUNT = re.compile(r"^\s*(\d+)\s*$")


def _quantity(kind: str) -> Quantity:
    try:
        return QUANTITIES[kind]
    except KeyError:
        raise ValueError(f"unknown quantity {kind!r}; known: {', '.join(QUANTITIES)}") from None


def _split(text: str, kind: str) -> tuple[str, str | None]:
    """The number text and the unit key (None for a bare number)."""
    q = _quantity(kind)
    m = _VALUE.match(text)
    if m is None:
        raise UnitError(
            f"{text.strip()!r} is not a {q.name}: expected a number"
            + (f" with an optional unit ({q.units_text()})" if q.unit else "")
        )
    number, unit = m.group(1), m.group(2)
    if unit is None:
        return number, None
    if unit == "meV":  # milli-, not mega-: refused rather than read as MeV
        raise UnitError(f"{text.strip()!r}: meV is not a unit of the {q.name} (accepted: {q.units_text()})")
    key = unit.lower() if unit.lower() in q.scales else unit
    if key not in q.scales or key == "":
        accepted = q.units_text()
        raise UnitError(
            f"{text.strip()!r}: {unit!r} is not a unit of the {q.name}"
            + (f" (accepted: {accepted})" if q.unit else " (it takes no unit)")
        )
    return number, key


def _scaled(number: str, key: str | None, q: Quantity) -> float:
    scale = q.scales[key if key is not None else next(iter(q.scales))]
    if isinstance(scale, Decimal):
        value = float(Decimal(number) * scale)
    else:
        value = float(number) * scale
    if not math.isfinite(value):
        raise UnitError(f"{number!r} is out of range for the {q.name}")
    return value


def parse_value(text: str, kind: str, default_unit: str | None = None) -> float:
    """One number with an optional unit, in the quantity's own unit.

    ``default_unit`` is the unit key that a bare number takes instead of the
    quantity's own (used inside lists and ranges).
    """
    q = _quantity(kind)
    if not isinstance(text, str):
        return float(text)
    number, key = _split(text, kind)
    return _scaled(number, key if key is not None else default_unit, q)


def is_axis(text: str) -> bool:
    """Whether a value text is a list or a range rather than a single value."""
    return isinstance(text, str) and ("," in text or ":" in text)


def _common_unit(parts: list[str], kind: str, text: str) -> str | None:
    units = {key for _, key in (_split(p, kind) for p in parts) if key is not None}
    q = _quantity(kind)
    if len(units) > 1 and any(_split(p, kind)[1] is None for p in parts):
        raise UnitError(f"{text!r}: a bare number among several units; give each value its unit")
    if len(units) == 1:
        return units.pop()
    return next(iter(q.scales)) if not units else None


def _range_count(text: str) -> int:
    fields = text.split(":")
    if len(fields) != 3:
        raise UnitError(f"{text!r}: a range is START:STOP:COUNT, for example 1:50:50")
    count_match = _COUNT.match(fields[2])
    if count_match is None:
        raise UnitError(f"{text!r}: the count of a range is a whole number of values, without unit")
    return int(count_match.group(1))


def value_count(text) -> int:
    """How many values :func:`parse_values` makes of ``text``, without making them: a range's
    count is checked against a limit before the range is expanded.

    >>> value_count("-10:10:10000000000"), value_count("1,2,5"), value_count(5.0)
    (10000000000, 3, 1)
    """
    if not isinstance(text, str):
        try:
            return len(text)
        except TypeError:
            return 1
    if ":" in text:
        return _range_count(text)
    return len(text.split(","))


def parse_values(text, kind: str) -> list[float]:
    """A single value, a list ``a,b,c`` or a range ``START:STOP:COUNT``."""
    if not isinstance(text, str):
        try:
            return [float(v) for v in text]
        except TypeError:
            return [float(text)]
    q = _quantity(kind)
    if ":" in text:
        fields = text.split(":")
        count = _range_count(text)
        unit = _common_unit(fields[:2], kind, text)
        start, stop = (parse_value(f, kind, unit) for f in fields[:2])
        if count < 1 or (count == 1 and start != stop):
            raise UnitError(f"{text!r}: a range needs at least two values (or start = stop for one)")
        if count == 1:
            return [start]
        step = (stop - start) / (count - 1)
        # Both ends exactly as typed; the values between them evenly spaced.
        return [start] + [start + i * step for i in range(1, count - 1)] + [stop]
    fields = text.split(",")
    if any(not f.strip() for f in fields):
        raise UnitError(f"{text!r}: an empty entry in a list of {q.name} values")
    unit = _common_unit(fields, kind, text)
    return [parse_value(f, kind, unit) for f in fields]


def parse_polarization(text) -> int:
    """``s``, ``p``, ``unpolarized`` (or 1, 2, 3) as the code 1, 2 or 3."""
    from . import _core  # the library's names, the ones Setup takes

    if isinstance(text, numbers.Real) and not isinstance(text, bool) and text in (1, 2, 3):
        return int(text)
    code = _core.polarization_code(text) if isinstance(text, str) else None
    if code is None:
        raise UnitError(f"{text!r} is not a polarization: use s, p or unpolarized (or 1, 2, 3)")
    return code


def parse_polarizations(text) -> list[int]:
    """A polarization or a list of them, ``s,p``."""
    if isinstance(text, str):
        return [parse_polarization(t) for t in text.split(",")]
    if isinstance(text, (int, float)):
        return [parse_polarization(text)]
    return [parse_polarization(t) for t in text]


POLARIZATION_NAMES = {1: "s", 2: "p", 3: "unpolarized"}
