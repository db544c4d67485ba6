"""Curves in photon energy at a fixed glancing angle: what a monochromator passes."""
from __future__ import annotations

import math

import numpy as np

from . import _core, defaults
from .angle_curves import BothCurves
from .attenuation import attenuation_arguments
from .model import Derived, Setup
from .summaries import EnergySummary
from .table_files import save_curve


class EnergyCurve:
    """A curve in photon energy at a fixed glancing angle: what a monochromator
    passes. At each energy the setup is derived afresh (its susceptibilities
    from the crystal file's tables there) and its curve taken at
    Δθ = θ0 − θB(E).

    Columns (numpy arrays): ``energy_eV``; ``energy_deviation_eV`` (from the
    setup's photon energy); ``theta_urad`` (θ0 − θB(E): where on its own
    angle curve each energy lies); then the theory's: Penning–Polder
    ``reflectivity``, ``c2``, ``c3``, ``c4`` and ``total``; Takagi–Taupin
    ``diffracted``, ``transmission`` and ``total``, and of an s or p setup
    its complex ``diffracted_amplitude`` and ``transmitted_amplitude`` at each
    energy (each energy's own waves; :class:`TakagiTaupinCurve` has their
    convention).

    Attributes
    ----------
    theory : str
    glancing_angle_rad : float
        θ0, the fixed glancing angle to the lattice planes.
    attenuation : str
        ``"photo"`` or ``"total"``.
    derived : Derived
        The setup at its own photon energy.
    warnings : tuple of str
        Among them, of a Takagi–Taupin curve whose points are too coarse for
        its fringes or whose range stops short of its tails, the count of
        points that resolves it; its summary repeats that one.
    """

    def __init__(self, shared: dict, columns: dict, theory: str):
        self.theory = theory
        self.glancing_angle_rad = shared["glancing_angle_rad"]
        self.attenuation = shared["attenuation"]
        self.derived = Derived(shared["reference"])
        self.warnings = tuple(shared["warnings"])
        self.energy_eV = shared["energy_eV"]
        self.energy_deviation_eV = shared["energy_deviation_eV"]
        self.theta_urad = shared["theta_urad"]
        self._summary = (
            EnergySummary(
                **{
                    **columns.pop("summary"),
                    "warnings": tuple(columns["summary_warnings"]),
                    "attenuation": self.attenuation,
                    "theory": theory,
                }
            )
            if "summary_warnings" in columns
            else None
        )
        self.columns = tuple(name for name in columns if name not in ("unconverged", "summary_warnings"))
        for name, values in columns.items():
            setattr(self, name, values)

    def __len__(self):
        return len(self.energy_eV)

    def summary(self) -> EnergySummary:
        """Peak, FWHM, integral and centroid of the total against energy, in eV."""
        return self._summary

    def save(self, path) -> None:
        """Write the curve by the name's extension, as :meth:`Curve.save`."""
        save_curve(self, path)

    def __repr__(self):
        return (
            f"<EnergyCurve {self.theory}, {len(self)} energies {self.energy_eV[0]:.8g} .. {self.energy_eV[-1]:.8g} eV>"
        )


def energy_curves(
    crystal, setup, energy_eV, points, glancing_angle_deg, theory, tolerance, threads, plate, attenuation
):
    given = None if isinstance(energy_eV, str) and energy_eV == "auto" else np.asarray(energy_eV, dtype=float)
    glancing = None if glancing_angle_deg is None else math.radians(float(glancing_angle_deg))
    holding = "free" if plate is None or plate.holding == "free" else "suppressed"
    result = _core.energy_curve(
        crystal._core,
        *(getattr(setup, name) for name in Setup.fields),
        energy_eV=given,
        points=points,
        glancing_angle_rad=glancing,
        theory=theory,
        anticlastic=holding,
        tolerance=tolerance,
        threads=0 if threads is None else threads,
        plate=plate,
        **attenuation_arguments(crystal, attenuation),
    )
    curves = []
    for name in defaults.single_theories:
        if name in result:
            columns = dict(result[name])
            summary = dict(columns["summary"])
            columns["summary_warnings"] = summary.pop("warnings")
            columns["summary"] = summary
            made = EnergyCurve(result, columns, name)
            # What its saved file records of it, as an angle curve's.
            made.crystal_path = crystal.path
            if name == "takagi-taupin":
                made.plate, made.tolerance = plate, tolerance
            curves.append(made)
    return curves[0] if len(curves) == 1 else BothCurves(*curves)
