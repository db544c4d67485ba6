"""The forward beam's attenuation beyond photoabsorption, from xraylib.

A crystal data file carries f'' from photoabsorption, so the absorption
coefficient MU that the program derives is photoabsorption only. What a user
counts as attenuation also holds the incoherent (Compton) and coherent
(Rayleigh) scattering of the crystal's atoms. With ``attenuation="total"``
the model adds that share to the imaginary part of chi_0 only (chi_h keeps
photoabsorption, as the file carries it); this module computes it, per atom
from xraylib's cross sections (``CS_Total - CS_Photo``), for the atomic
numbers and occupancies of the crystal file and the cell volume its RN
implies. xraylib is Debian's ``python3-xraylib``; it is imported only here,
and without it ``"total"`` is refused (:class:`bendoscope.errors.XraylibMissing`),
never replaced by ``"photo"``.

``"total"`` is the package's default and the study tools'; the program
``bendoscope`` computes with photoabsorption alone (``"photo"``).
"""
from __future__ import annotations

import math

import numpy as np

from . import _core, defaults
from .errors import XraylibMissing
from .model import Derived, Setup, _setup

ATTENUATIONS = defaults.attenuations
DEFAULT = defaults.attenuation
# Energies per decade of the table: the scattering cross sections have no
# edges, so log-log interpolation between them is good to some 3e-5.
POINTS_PER_DECADE = 100


def _core_crystal(crystal):
    return getattr(crystal, "_core", crystal)


def _xraylib():
    try:
        import xraylib
    except ImportError as e:
        raise XraylibMissing(
            "attenuation total needs xraylib's Python module for the Compton and Rayleigh cross "
            "sections: install Debian's python3-xraylib (apt install python3-xraylib), or ask for "
            "attenuation photo (photoabsorption only, the program's)"
        ) from e
    return xraylib


def extra_attenuation_per_m(crystal, energy_eV):
    """The crystal's linear attenuation by Compton and Rayleigh scattering, 1/m,
    at each photon energy (eV; a number or an array).

    >>> from bendoscope import Crystal
    >>> mu = extra_attenuation_per_m(Crystal("examples/Si111.crystal"), [20000.0, 60000.0])
    >>> bool(mu[0] > mu[1] > 0)
    True
    """
    xraylib = _xraylib()
    core = _core_crystal(crystal)
    volume_m3 = _core.cell_volume_m3(core)
    energies = np.atleast_1d(np.asarray(energy_eV, dtype=float))
    mu = np.zeros_like(energies)
    for atomic_number, atoms_in_cell in _core.crystal_atoms(core):
        grams_per_atom = xraylib.AtomicWeight(atomic_number) / (xraylib.AVOGNUM * 1e24)
        for i, e in enumerate(energies):
            keV = e / 1000.0
            cm2_per_gram = xraylib.CS_Total(atomic_number, keV) - xraylib.CS_Photo(atomic_number, keV)
            mu[i] += atoms_in_cell * cm2_per_gram * grams_per_atom * 1e-4 / volume_m3
    return mu if np.ndim(energy_eV) else float(mu[0])


def extra_attenuation_table(crystal, energy_eV=None):
    """(energy_eV, mu_per_m): the table that ``attenuation="total"`` takes, over
    the crystal file's energy range (or the energies given, ascending),
    POINTS_PER_DECADE energies per decade, evenly in log E.

    >>> from bendoscope import Crystal
    >>> e, mu = extra_attenuation_table(Crystal("examples/Si111.crystal"))
    >>> len(e) == len(mu) and bool(np.all(np.diff(e) > 0))
    True
    """
    core = _core_crystal(crystal)
    if energy_eV is None:
        low, high = core.energy_min_eV, core.energy_max_eV
        n = max(2, math.ceil(math.log10(high / low) * POINTS_PER_DECADE) + 1)
        energy_eV = np.geomspace(low, high, n)
        energy_eV[0], energy_eV[-1] = low, high
    energy_eV = np.asarray(energy_eV, dtype=float)
    return energy_eV, extra_attenuation_per_m(core, energy_eV)


def attenuation_arguments(crystal, attenuation):
    """The keyword arguments of the compiled calls for an attenuation name:
    plain data (a text and two arrays), which a cluster scan sends to its
    workers as they are. A Crystal keeps its table once made."""
    if attenuation not in ATTENUATIONS:
        raise ValueError(f"attenuation {attenuation!r}: use 'photo' or 'total'")
    if attenuation == "photo":
        return {"attenuation": "photo"}
    table = getattr(crystal, "_extra_attenuation", None)
    if table is None:
        table = extra_attenuation_table(crystal)
        if hasattr(crystal, "_extra_attenuation"):
            crystal._extra_attenuation = table
    energy_eV, mu_per_m = table
    return {"attenuation": "total", "extra_energy_eV": energy_eV, "extra_mu_per_m": mu_per_m}


def derive(crystal, setup, attenuation=defaults.attenuation):
    """The derived quantities of a setup with the forward beam's attenuation
    chosen: ``"photo"`` is the program's MU, ``"total"`` adds Compton and
    Rayleigh scattering to it (and to Im chi_0, KAPPA...).

    >>> from bendoscope import Crystal, Setup
    >>> c, s = Crystal("examples/Si111.crystal"), Setup(photon_energy_eV=60000)
    >>> derive(c, s, "total").MU > derive(c, s, "photo").MU
    True
    """
    setup = _setup(setup)
    core = _core.derive_attenuated(
        _core_crystal(crystal),
        *(getattr(setup, name) for name in Setup.fields),
        **attenuation_arguments(crystal, attenuation),
    )
    return Derived(core)
