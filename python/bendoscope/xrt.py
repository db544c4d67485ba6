"""A material for xrt's optical elements, backed by bendoscope's curves of the bent plate.

xrt (Debian's ``python3-xrt``) traces rays through crystals by asking the element's
material for each ray's complex σ and π amplitudes. Its own bent Laue elements
bend the surface and take a flat crystal's amplitude at each ray's local angle;
:class:`BentCrystal` answers instead from a :class:`bendoscope.ReflectivityMap`
of the bent plate, in either theory, the plate as anisotropic as
:class:`bendoscope.Plate` makes it::

    import numpy as np
    import bendoscope, bendoscope.xrt
    bendoscope.xrt.restore_numpy_aliases()  # Debian's xrt 1.4.0 on numpy >= 1.24
    import xrt.backends.raycing as raycing, xrt.backends.raycing.oes as roe
    setup = bendoscope.Setup(photon_energy_eV=25000, radius_m=5, asymmetry_deg=90, thickness_mm=0.2)
    plate = bendoscope.xrt.BentCrystal(bendoscope.Crystal("Si111.crystal"), setup,
                                       theta_urad=np.linspace(-200, 200, 1601),
                                       energy_eV=np.linspace(24950, 25050, 21))
    oe = roe.BentLaueCylinder(raycing.BeamLine(), "Laue", (0, 1000, 0), R=5000, material=(plate,))

(docs/xrt.md traces a beam through such an element.)

xrt is needed only where the material meets it: this module imports it when a
material is made.
"""
from __future__ import annotations

import math
import os
from typing import Sequence

import numpy as np

from . import defaults
from .maps import ReflectivityMap
from .model import Crystal, Plate, Setup, derive

# The slack of the checks of an element's bending and cut against the plate's:
# the setup holds its radius and angle in single precision (7 digits).
_RADIUS_RELATIVE = 1e-6
_ASYMMETRY_RAD = 1e-4  # 0.006°: well below any cut a beamline tells apart


def _xrt_hc_eV_A() -> float:
    try:
        from xrt.backends.raycing.physconsts import CH
    except ImportError as error:  # pragma: no cover - the message is the point
        raise ImportError("bendoscope.xrt needs xrt: apt-get install python3-xrt") from error
    return float(CH)


class BentCrystal:
    """A bent perfect crystal plate, Laue or Bragg, as xrt's material.

    Give it to an xrt element as its ``material`` (``BentLaueCylinder`` for
    a Laue plate, bent or flat with ``R=np.inf``; ``OE`` for a flat Bragg
    one). For each ray the element passes its photon energy and the cosines
    of its direction to the surface normal and to the lattice planes' normal
    at the point where it meets the surface; the material answers the
    complex σ and π amplitudes there, in xrt's own form: the diffracted
    amplitude scaled to the flux, ``Dh·√(γh/γ0)``, so that its squared
    modulus is bendoscope's reflectivity (``"... transmitted"``: the forward
    amplitude D0 at the back surface).

    **The local angle.** A ray's point on the curve is its glancing angle to
    the lattice planes at its entrance point, θ = arcsin|``beamInDotHNormal``|
    (the element's local plane normal), and Δθ = θ − θB(E). The curve of the
    bent plate is that of a plane wave meeting the plate's lattice, as it is
    at that point, at θ: so each ray sees the whole bent plate below its
    entrance point, and rays entering at other points see it shifted with
    them (the 1D model: the plate is taken as long as its curve needs, with
    the same bending everywhere).

    **The energy.** xrt converts energy to wavelength with CODATA's hc,
    bendoscope with the program's 12398.54 eV·Å; the material takes each ray at
    its own wavelength: energy E in xrt is E·hc_b/hc_xrt on bendoscope's curves
    (9.7e-6 higher). ``energy_eV`` is the band of the rays, in xrt's energies.

    **The cut.** xrt's ``alpha`` of an element is the asymmetry from the
    symmetric cut: bendoscope's asymmetry angle is 90° − ``alpha`` in Laue
    geometry, 180° − ``alpha`` in Bragg geometry (the element's pitch then
    θB + ``alpha``).

    **The checks.** The element must bend as the plate is bent and be cut as it
    is: xrt hands its radius (``R``, mm; none or inf: flat) to the material on
    each call (through ``get_amplitude_TT``, the one call that carries it,
    hence ``useTT = True``), and a radius other than the setup's
    ``radius_m`` (the same sign: positive, the entrance surface concave) is
    refused, as are rays whose cosine to the surface does not fit the plate's
    asymmetry at their angle, rays that do not enter the surface, and energies
    outside the map (xrt would take their NaN for 0).

    Parameters
    ----------
    crystal : bendoscope.Crystal
    setup : bendoscope.Setup
        The plate: radius, asymmetry (90°: symmetric Laue, 180°: symmetric
        Bragg; its geometry must be ``geom``'s), thickness; its
        photon energy and polarization are not used (σ and π are both made).
    theta_urad, energy_eV : array_like
        The maps' grids, as for :class:`bendoscope.ReflectivityMap` (energies
        in xrt's eV). A Takagi–Taupin map interpolates the amplitudes' phase:
        its angle step must follow it (see the map's
        ``amplitude_interpolation_error``).
    theory : str
        ``"takagi-taupin"`` (amplitudes with their phase) or
        ``"penning-polder"`` (intensities only: the amplitude is √R, phase 0).
    attenuation, plate, tolerance, threads, interpolation_tolerance
        As for :class:`bendoscope.ReflectivityMap`: with an
        ``interpolation_tolerance`` the maps choose their grids over the ranges
        of ``theta_urad`` and ``energy_eV`` so that their stated errors, of the
        reflectivity and of Dh, are at most that.
    geom : str
        ``"Laue reflected"`` or ``"Bragg reflected"`` (the diffracted beam),
        ``"Laue transmitted"`` or ``"Bragg transmitted"`` (the forward one);
        Takagi–Taupin only but for ``"Laue reflected"`` (the Penning–Polder
        theory is of Laue plates and has no forward beam).
    name : str

    Attributes
    ----------
    sigma, pi : bendoscope.ReflectivityMap
        The maps of the two polarizations.
    d : float
        The reflection's lattice spacing, Å (xrt turns the rays with it).
    t : float
        The thickness, mm.
    """

    kind = "crystal"
    mosaicity = 0
    calcBorrmann = None
    useTT = True

    def __init__(
        self,
        crystal: Crystal,
        setup: Setup,
        theta_urad: Sequence[float],
        energy_eV: Sequence[float],
        theory: str = defaults.theory,
        attenuation: str = defaults.attenuation,
        plate: Plate | None = None,
        tolerance: float = defaults.tolerance,
        threads: int | None = None,
        geom: str = "Laue reflected",
        name: str = "",
        interpolation_tolerance: float | None = None,
    ):
        words = str(geom).split()
        if len(words) != 2 or words[0] not in ("Laue", "Bragg") or words[1] not in ("reflected", "transmitted"):
            raise ValueError(f"geom must be 'Laue' or 'Bragg', then 'reflected' or 'transmitted', not {geom!r}")
        self.geom = " ".join(words)
        if words[1] == "transmitted" and theory == "penning-polder":
            raise ValueError(f"the Penning-Polder curve has no forward beam: geom {self.geom!r} needs takagi-taupin")
        self.theory = theory
        self.name = name
        self.setup = setup
        # bendoscope's energy of the wavelength of each of xrt's energies: its hc at the band's first
        # energy (the setup's own photon energy need not lie in the crystal file's range).
        first = float(np.asarray(energy_eV, dtype=float).ravel()[0])
        derived = derive(crystal, setup.replace(photon_energy_eV=first))
        if derived.geometry != words[0]:
            raise ValueError(
                f"the setup's plate is a {derived.geometry} case (asymmetry {setup.asymmetry_deg:g} deg): "
                f"geom {self.geom!r} is not its geometry"
            )
        self.energy_scale = derived.LAMBDA_A * first / _xrt_hc_eV_A()
        grid_eV = np.asarray(energy_eV, dtype=float) * self.energy_scale
        options = dict(
            theory=theory,
            attenuation=attenuation,
            plate=plate,
            tolerance=tolerance,
            threads=threads,
            interpolation_tolerance=interpolation_tolerance,
        )
        self.sigma = ReflectivityMap(crystal, setup.replace(polarization=1), theta_urad, grid_eV, **options)
        self.pi = ReflectivityMap(crystal, setup.replace(polarization=2), theta_urad, grid_eV, **options)
        self.plate = self.sigma.plate
        self.d = crystal.D_SPACING * 1e8
        self.t = float(setup.thickness_mm)
        self._alpha = math.radians(setup.asymmetry_deg)
        self._band = (float(grid_eV[0]), float(grid_eV[-1]))

    @property
    def warnings(self) -> tuple:
        """The maps' warnings, each said once."""
        return tuple(dict.fromkeys(self.sigma.warnings + self.pi.warnings))

    def get_Bragg_angle(self, E):
        """The Bragg angle of xrt's energy E (eV), rad: where an element is set."""
        return np.arcsin(_xrt_hc_eV_A() / (2 * self.d * np.asarray(E, dtype=float)))

    def get_amplitude(self, E, beamInDotNormal, beamOutDotNormal=None, beamInDotHNormal=None, xd=None, yd=None):
        """The complex amplitudes ``(σ, π)`` of rays, as xrt's ``Crystal.get_amplitude``.

        ``E`` in eV, ``beamInDotNormal`` the cosine of each ray's direction to
        the surface normal, ``beamInDotHNormal`` to the lattice planes' normal
        (both local to the ray's point); ``beamOutDotNormal``, ``xd`` and ``yd``
        are not used. The ray's glancing angle is arcsin|``beamInDotHNormal``|.
        """
        if beamInDotHNormal is None:
            raise ValueError("the material needs beamInDotHNormal, the cosine to the lattice planes' normal")
        energy, cos_surface, cos_planes = np.broadcast_arrays(
            np.asarray(E, dtype=float),
            np.asarray(beamInDotNormal, dtype=float),
            np.asarray(beamInDotHNormal, dtype=float),
        )
        theta = np.arcsin(np.minimum(np.abs(cos_planes), 1.0))
        gamma0 = -cos_surface
        if np.any(gamma0 <= 0):
            raise ValueError("rays must enter the plate's surface: beamInDotNormal must be negative")
        expected = np.sin(self._alpha - theta)
        mismatch = np.abs(gamma0 - expected) > _ASYMMETRY_RAD * np.abs(np.cos(self._alpha - theta)) + 1e-6
        if np.any(mismatch):
            k = int(np.argmax(mismatch))
            raise ValueError(
                "the element is not cut as the plate: a ray at %.6f rad to the planes meets the surface at a cosine "
                "%.6f, where the plate's asymmetry of %g deg gives %.6f"
                % (theta.flat[k], gamma0.flat[k], self.setup.asymmetry_deg, expected.flat[k])
            )
        energy = energy * self.energy_scale
        outside = (energy < self._band[0]) | (energy > self._band[1]) | np.isnan(energy)
        if np.any(outside):
            raise ValueError(
                "rays at %.6g eV lie outside the material's energies, %.6g to %.6g eV"
                % ((energy[outside].flat[0] / self.energy_scale,) + tuple(b / self.energy_scale for b in self._band))
            )
        if self.theory == "penning-polder":
            return tuple(np.sqrt(m(theta, energy)).astype(complex) for m in (self.sigma, self.pi))
        if self.geom.endswith("transmitted"):
            return tuple(m.amplitudes(theta, energy)[1] for m in (self.sigma, self.pi))
        # Dh scaled to the flux through the beams' cross sections, |γh|/γ0 of the plate at θ
        # (γh < 0 in Bragg geometry: the diffracted beam leaves through the entrance surface).
        flux = np.sqrt(np.abs(np.sin(self._alpha + theta)) / np.sin(self._alpha - theta))
        return tuple(m.amplitudes(theta, energy)[0] * flux for m in (self.sigma, self.pi))

    def get_amplitude_TT(
        self, E, beamInDotNormal, beamOutDotNormal=None, beamInDotHNormal=None, alphaAsym=None, Rcurvmm=None, ucl=None
    ):
        """xrt's call for a material with ``useTT``: it carries the element's
        radius ``Rcurvmm`` (mm), which must be the plate's; then as
        :meth:`get_amplitude`.
        """
        self.check_radius(Rcurvmm)
        return self.get_amplitude(E, beamInDotNormal, beamOutDotNormal, beamInDotHNormal)

    def check_radius(self, radius_mm) -> None:
        """Raises ValueError unless an element's radius (mm; None or inf:
        flat) is the plate's."""
        element = 0.0 if radius_mm is None or math.isinf(radius_mm) else 1e3 / float(radius_mm)
        ours = 0.0 if self.setup.radius_m == 0 else 1.0 / float(self.setup.radius_m)
        if abs(element - ours) > _RADIUS_RELATIVE * max(abs(element), abs(ours)):
            said = "flat" if element == 0 else "%.7g m" % (1.0 / element)
            plate = "flat (radius 0)" if ours == 0 else "%.7g m" % self.setup.radius_m
            raise ValueError(f"the element is bent to {said}, the plate to {plate}: give both the same radius")

    def __repr__(self) -> str:
        return (
            f"<bendoscope.xrt.BentCrystal {self.theory}, {self.geom}, radius {self.setup.radius_m:g} m, "
            f"asymmetry {self.setup.asymmetry_deg:g} deg, {self.t:g} mm>"
        )


def restore_numpy_aliases() -> None:
    """Gives numpy back the aliases of builtin types (``np.int``, ``np.float``,
    ``np.complex``, ``np.bool``, ``np.object``, ``np.str``, ``np.long``) that
    numpy 1.24 removed and Debian's xrt 1.4.0 still calls (its sources stop
    with an AttributeError without them). Call it before building a beamline;
    names numpy has are left alone.
    """
    for name, kind in (
        ("int", int),
        ("long", int),
        ("float", float),
        ("complex", complex),
        ("bool", bool),
        ("object", object),
        ("str", str),
    ):
        if name not in np.__dict__:
            setattr(np, name, kind)


def write_crystal_file(xrt_crystal, path, energy_range_eV: tuple[float, float]) -> None:
    """Writes a crystal data file that holds xrt's own tables for one of its
    crystals of one element (``CrystalSi``, ``CrystalDiamond``, ``CrystalFcc``):
    its lattice spacing and cell volume, its f0 coefficients, its f' and f''
    at its own table's energies in the range (bendoscope interpolates them
    linearly, as xrt does) and its structure's geometrical factors, no
    temperature factor. Curves of this file take xrt's susceptibilities, so that
    the two codes can be compared on the same ones (with
    ``attenuation="photo"``: xrt's f'' is photoabsorption).
    """
    elements = getattr(xrt_crystal, "elements", [])
    if len(elements) != 1 or getattr(xrt_crystal, "factDW", 1.0) != 1.0:
        raise ValueError("write_crystal_file takes an xrt crystal of one element and factDW 1")
    element = elements[0]
    low, high = (float(e) for e in energy_range_eV)
    table = (element.E >= low) & (element.E <= high)
    energies, f1, f2 = element.E[table], element.f1[table], element.f2[table]
    if not 2 <= energies.size <= 1000:
        raise ValueError(f"xrt's table has {energies.size} energies from {low:g} to {high:g} eV: take 2 to 1000")
    ratio = 0.5 / xrt_crystal.d
    # The geometrical factors: xrt's structure factors over the atom's scattering factor.
    probe = np.array([energies[0]])
    f = element.get_f0(ratio) + element.get_f1f2(probe)
    f_zero, f_h, f_hbar = (np.asarray(x).ravel()[0] for x in xrt_crystal.get_structure_factor(probe, ratio))
    g_0 = (f_zero / (element.Z + element.get_f1f2(probe)))[0].real
    g_h, g_hbar = f_h / f[0], f_hbar / f[0]
    from xrt.backends.raycing.physconsts import R0  # the classical electron radius, Å
    import xrt

    c = element.f0coeffs  # a1..a5, c, b1..b5, as the crystal file holds them
    reflection = " ".join(str(int(i)) for i in xrt_crystal.hkl)
    lines = [
        f"{element.name}({reflection}) from xrt {xrt.__version__}, f0 Kissel (xrt), f' f'' Chantler (xrt), no B",
        "2.3 1",
        "RN = e^2/(mc^2)/V [cm^-2], d-spacing [cm]",
        f"{R0 * 1e-8 / (xrt_crystal.V * 1e-24)!r} {xrt_crystal.d * 1e-8!r}",
        "Number of atom kinds",
        "1",
        f"Atomic numbers of {element.name}",
        f"{element.Z}",
        "Occupancy fractions",
        "1",
        "Temperature factors exp(-B/(4d^2))",
        "1",
        "Atoms of each kind in the cell",
        f"{g_0:.17g}",
        "Geometrical factors for H, then for -H, of each kind",
        f"({g_h.real:.17g},{g_h.imag:.17g})",
        f"({g_hbar.real:.17g},{g_hbar.imag:.17g})",
        "Form factors (Kissel, xrt) of each kind: count, a1..a5, c, b1..b5",
        " ".join(["11"] + [repr(float(x)) for x in c]),
        "Number of energy points",
        f"{energies.size}",
        f"Energy [eV], then f' and f'' of {element.name}",
    ]
    for e, a, b in zip(energies, f1, f2):
        lines += [repr(float(e)), f"{float(a)!r} {float(b)!r}"]
    with open(os.fspath(path), "w") as out:
        out.write("\n".join(lines) + "\n")
