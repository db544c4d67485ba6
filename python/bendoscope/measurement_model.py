"""The model of a measurement: the curve of the crystal and plate, convolved with the instrument,
times a scale, plus a background, at the measured points.

The curve is computed on a grid of its own in the measurement's frame (motor positions, or
energies) and taken as the straight lines between its points; the convolution of those lines with
the instrument's function is then exact, not a sampling of it: with a Gaussian it is a sum of
normal distribution functions, with a measured profile (taken as straight lines too) a sum of its
exact cubic pieces. Either way it is one fixed matrix from the grid's values to the measured points,
made again only when a width changes.

The energy bandwidth acts through the curve's dependence on energy at each angle: at a fixed
glancing angle a photon dE from the nominal energy meets the crystal dE / (E / tan θB) away from
its Bragg angle (:func:`bendoscope.energy_deviation_eV`), so in angle the bandwidth is a Gaussian
of rms σE tan θB / E, and an angular divergence is one of rms σθ E / tan θB in energy. Their
combination is one Gaussian, of the two rms added in quadrature.
"""
from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Optional, Sequence

import numpy as np

from .measurements import Measurement
from .model import Plate, Setup, _setup

# The grid is fine enough when halving its step changes the model by at most this share of its peak
# (a hundredth of a 1 % noise), or a hundredth of the measurement's smallest error when that is less.
GRID_TOLERANCE = 1e-4
_GRID_HALVINGS = 7
# Limits of the grid and of the convolution's matrix (8 bytes an entry).
MAX_GRID_POINTS = 200_000
MAX_MATRIX_ENTRIES = 25_000_000
_REACH = 8.5  # rms: the normal distribution function is 0 or 1 beyond, to double precision


@dataclass(frozen=True)
class Instrument:
    """What the instrument does to the crystal's curve.

    Parameters
    ----------
    divergence_urad : float
        The rms of the beam's angular divergence, µrad (a Gaussian); 0 for a parallel beam.
    bandwidth_eV : float
        The rms of its energy bandwidth, eV (a Gaussian); 0 for a single energy.
    profile : (offsets, weights), optional
        Instead of both: the instrument's measured function, as points of it (offsets in the
        measurement's own unit of deviation, µrad for an angle scan, eV for an energy scan; the
        weights in any unit, taken as straight lines between the points and normalised). Its
        centre of mass is put at zero: the ``offset`` of the fit takes any shift.
    """

    divergence_urad: float = 0.0
    bandwidth_eV: float = 0.0
    profile: Optional[tuple] = None

    def __post_init__(self):
        for name in ("divergence_urad", "bandwidth_eV"):
            value = float(getattr(self, name))
            if not (math.isfinite(value) and value >= 0):
                raise ValueError(f"Instrument {name}: {value!r} is not a finite rms of 0 or more")
            object.__setattr__(self, name, value)
        if self.profile is not None:
            if self.divergence_urad or self.bandwidth_eV:
                raise ValueError(
                    "Instrument: a measured profile is the instrument's whole function: give no divergence "
                    "or bandwidth with it"
                )
            object.__setattr__(self, "profile", _checked_profile(self.profile))


def _checked_profile(profile) -> tuple:
    try:
        offsets, weights = (np.asarray(p, dtype=float) for p in profile)
    except (TypeError, ValueError):
        raise ValueError("Instrument profile: give (offsets, weights), two arrays of numbers") from None
    if offsets.ndim != 1 or offsets.shape != weights.shape or len(offsets) < 2:
        raise ValueError("Instrument profile: offsets and weights must be two 1-D arrays of one length, at least 2")
    if not (np.all(np.isfinite(offsets)) and np.all(np.isfinite(weights))):
        raise ValueError("Instrument profile: offsets and weights must be finite")
    if np.any(np.diff(offsets) <= 0):
        raise ValueError("Instrument profile: offsets must rise strictly")
    if np.any(weights < 0):
        raise ValueError("Instrument profile: weights must not be negative")
    area = float(np.sum(0.5 * (weights[1:] + weights[:-1]) * np.diff(offsets)))
    if not area > 0:
        raise ValueError("Instrument profile: its weights hold no area")
    weights = weights / area
    # The centre of mass of the straight lines, exactly.
    h = np.diff(offsets)
    a, b = weights[:-1], weights[1:]
    centre = float(np.sum(h * (a * (2 * offsets[:-1] + offsets[1:]) + b * (offsets[:-1] + 2 * offsets[1:])) / 6))
    return (offsets - centre, weights)


def _normal_cdf(u):
    from scipy.special import ndtr

    return ndtr(u)


def gaussian_matrix(grid: np.ndarray, at: np.ndarray, sigma: float) -> np.ndarray:
    """The matrix that takes the values of a function at the points ``grid`` (rising), as the
    straight lines between them and constant beyond its ends, to its convolution with a normal
    distribution of rms ``sigma`` at the points ``at``, exactly. ``sigma`` 0: the lines themselves.

    Each row is made over the nodes within _REACH rms of its point: beyond them the normal
    distribution function is 0 or 1 to double precision, and a segment there adds nothing."""
    grid = np.asarray(grid, dtype=float)
    at = np.asarray(at, dtype=float)
    if sigma == 0:
        return interpolation_matrix(grid, at)
    n = len(grid)
    first = np.clip(np.searchsorted(grid, at - _REACH * sigma, side="right") - 1, 0, n - 1)
    last = np.clip(np.searchsorted(grid, at + _REACH * sigma, side="left"), 0, n - 1)
    width = min(int(np.max(last - first)) + 1, n)
    first = np.clip(first, 0, n - width)
    columns = first[:, None] + np.arange(width)[None, :]  # (points, nodes of the window)
    nodes = grid[columns]
    u = (nodes - at[:, None]) / sigma
    cdf = _normal_cdf(u)
    pdf = np.exp(-0.5 * u * u) / math.sqrt(2 * math.pi)
    h = np.diff(nodes, axis=1)
    d_cdf = np.diff(cdf, axis=1)
    d_pdf = pdf[:, :-1] - pdf[:, 1:]
    # Segment i from node i to i+1: f = f_i (x_{i+1} - x)/h_i + f_{i+1} (x - x_i)/h_i.
    right = nodes[:, 1:] - at[:, None]
    left = nodes[:, :-1] - at[:, None]
    weights = np.zeros(columns.shape)
    weights[:, :-1] += (right * d_cdf - sigma * d_pdf) / h
    weights[:, 1:] += (sigma * d_pdf - left * d_cdf) / h
    # The first and last values, held beyond the grid.
    weights[:, 0] += np.where(first == 0, cdf[:, 0], 0.0)
    weights[:, -1] += np.where(first + width == n, 1.0 - cdf[:, -1], 0.0)
    matrix = np.zeros((len(at), n))
    np.put_along_axis(matrix, columns, weights, axis=1)
    return matrix


def interpolation_matrix(grid: np.ndarray, at: np.ndarray) -> np.ndarray:
    """The straight lines between the values at ``grid``, constant beyond its ends, at ``at``."""
    matrix = np.zeros((len(at), len(grid)))
    index = np.clip(np.searchsorted(grid, at, side="right") - 1, 0, len(grid) - 2)
    share = np.clip((at - grid[index]) / (grid[index + 1] - grid[index]), 0.0, 1.0)
    rows = np.arange(len(at))
    matrix[rows, index] += 1.0 - share
    matrix[rows, index + 1] += share
    return matrix


def _profile_partial_moment(offsets: np.ndarray, weights: np.ndarray, s: np.ndarray) -> np.ndarray:
    """E[(s - V)+] of the straight-line density through (offsets, weights): a cubic on each piece."""
    h = np.diff(offsets)
    slope = np.diff(weights) / h
    # At each node: the distribution function P and Q = the integral of P.
    p_nodes = np.concatenate(([0.0], np.cumsum(weights[:-1] * h + slope * h * h / 2)))
    q_nodes = np.concatenate(([0.0], np.cumsum(p_nodes[:-1] * h + weights[:-1] * h * h / 2 + slope * h**3 / 6)))
    k = np.clip(np.searchsorted(offsets, s, side="right") - 1, 0, len(offsets) - 2)
    tau = np.clip(s - offsets[k], 0.0, h[k])
    inside = q_nodes[k] + p_nodes[k] * tau + weights[k] * tau * tau / 2 + slope[k] * tau**3 / 6
    beyond = q_nodes[-1] + (s - offsets[-1]) * p_nodes[-1]
    return np.where(s <= offsets[0], 0.0, np.where(s >= offsets[-1], beyond, inside))


def profile_matrix(grid: np.ndarray, at: np.ndarray, offsets: np.ndarray, weights: np.ndarray) -> np.ndarray:
    """As :func:`gaussian_matrix` for a measured profile as straight lines, exactly: the curve's
    lines are its first value plus ramps (x - x_i)+ of its slopes' changes, and each ramp convolved
    with the profile is E[(s - V)+] at s = x - x_i, a cubic on each piece of the profile."""
    grid = np.asarray(grid, dtype=float)
    h = np.diff(grid)
    n = len(grid)
    # slopes m_i = (f_{i+1} - f_i)/h_i as a matrix of the values; their changes d_i at each node.
    slopes = np.zeros((n - 1, n))
    slopes[np.arange(n - 1), np.arange(n - 1)] = -1.0 / h
    slopes[np.arange(n - 1), np.arange(1, n)] = 1.0 / h
    changes = np.zeros((n, n))
    changes[:-1] += slopes
    changes[1:] -= slopes
    ramps = _profile_partial_moment(offsets, weights, np.asarray(at, dtype=float)[:, None] - grid[None, :])
    matrix = ramps @ changes
    matrix[:, 0] += 1.0
    return matrix


def _fwhm(curve) -> float:
    """The FWHM of a curve's total, in its own unit of deviation."""
    summary = curve.summary()
    return float(getattr(summary, "fwhm_eV", None) or getattr(summary, "fwhm_urad"))


def _centroid(x: np.ndarray, weights: np.ndarray) -> float:
    weights = np.clip(weights, 0.0, None)
    total = float(np.sum(weights))
    return float(np.sum(x * weights) / total) if total > 0 else float(np.mean(x))


def dispersion(crystal, setup) -> float:
    """eV per µrad of a deviation at a setting (E / tan θB)."""
    from .model import derive, energy_deviation_eV

    return float(energy_deviation_eV(derive(crystal, setup), 1.0))


def instrument_width(energy_scan: bool, eV_per_urad: float, divergence_urad: float, bandwidth_eV: float) -> float:
    """The rms of the instrument's one Gaussian, in µrad (eV for an energy scan)."""
    if energy_scan:
        return math.hypot(bandwidth_eV, eV_per_urad * divergence_urad)
    return math.hypot(divergence_urad, bandwidth_eV / eV_per_urad)


@dataclass
class ModelCurve:
    """The crystal's curve on the model's grid: diffracted and transmitted fractions."""

    diffracted: np.ndarray
    transmitted: np.ndarray


class MeasurementModel:
    """The model of one measurement of one crystal, on a grid fixed for it.

    Parameters
    ----------
    measurement : Measurement
    crystal : Crystal
    setup : Setup
        The nominal setting; for an energy scan its photon energy is the scan's nominal energy,
        whose Bragg angle is the fixed glancing angle.
    plate : Plate, optional
    instrument : Instrument, optional
    grid_step : float, optional
        The spacing of the curve's grid, in the measurement's unit of deviation; None: the coarsest
        on which the nominal model is held to GRID_TOLERANCE of its peak, or to a hundredth of the
        measurement's errors (see ``_default_step``).
    margin : float
        How far the grid reaches beyond the measured points, in the unit of deviation.
    offset : float, optional
        The motor's reading at the Bragg angle (µrad, or eV for an energy scan) that the grid is
        chosen at; None: where the data's centre of mass meets the nominal curve's (``offset``).
    """

    def __init__(
        self,
        measurement: Measurement,
        crystal,
        setup: Setup,
        plate: Optional[Plate] = None,
        instrument: Optional[Instrument] = None,
        attenuation: Optional[str] = None,
        tolerance: Optional[float] = None,
        grid_step: Optional[float] = None,
        margin: float = 0.0,
        offset: Optional[float] = None,
    ):
        from . import defaults

        if not isinstance(measurement, Measurement):
            raise TypeError(f"measurement must be a bendoscope.Measurement, not {type(measurement).__name__}")
        self.measurement = measurement
        self.crystal = crystal
        self.setup = _setup(setup)
        self.plate = plate
        self.instrument = instrument or Instrument()
        self.attenuation = attenuation or defaults.attenuation
        self.tolerance = defaults.tolerance if tolerance is None else float(tolerance)
        self.energy_scan = measurement.axis == "energy_eV"
        self.position = measurement.position  # µrad or eV, rising
        self.offset = self.offset_guess() if offset is None else float(offset)
        if grid_step is None:
            grid_step = self._default_step(margin)
        if not (math.isfinite(grid_step) and grid_step > 0):
            raise ValueError(f"grid_step {grid_step!r}: must be a positive number")
        self.grid_step = grid_step
        low, high = self.position[0] - margin, self.position[-1] + margin
        count = self._grid_count(high - low, grid_step)
        self.grid = np.linspace(low, high, count)
        self._matrices: dict = {}

    def _nominal(self):
        from .curve_request import curve

        if self.energy_scan:
            return curve(self.crystal, self.setup, energy_eV="auto", plate=self.plate, threads=1)
        return curve(self.crystal, self.setup, plate=self.plate, threads=1, attenuation=self.attenuation)

    def _grid_count(self, span: float, step: float) -> int:
        """The points of a grid over ``span``; refused when it, or the convolution's matrix, would be
        larger than the model is made for (positions read in the wrong unit are the usual cause)."""
        count = max(int(math.ceil(span / step)) + 1, 2)
        if count > MAX_GRID_POINTS or count * len(self.position) > MAX_MATRIX_ENTRIES:
            unit = self.measurement.unit
            raise ValueError(
                f"the measurement spans {span:.6g} {unit} with the grid's {step:.3g} {unit} steps: "
                f"{count} points, more than the model takes; are its positions in the unit given "
                f"({self.measurement.axis})? Fit the part of the scan about the reflection"
            )
        return count

    def _grid_tolerance(self) -> float:
        """GRID_TOLERANCE, or a hundredth of the smallest error over the peak when that is less."""
        sigma = self.measurement.sigma
        if sigma is None:
            return GRID_TOLERANCE
        peak = max(float(np.max(np.abs(np.concatenate(self.measurement.signal)))), 1e-300)
        return min(GRID_TOLERANCE, 0.01 * float(np.min(np.concatenate(sigma))) / peak)

    def _default_step(self, margin: float) -> float:
        """The coarsest grid whose model of the nominal setting a grid twice as fine changes by at
        most GRID_TOLERANCE of its peak: halved from the measured spacing (or a twentieth of the
        curve's FWHM) until it holds. Fringes finer than the spacing are what it finds."""
        spacing = np.diff(self.position)
        spacing = float(np.median(spacing[spacing > 0])) if np.any(spacing > 0) else math.inf
        fwhm = _fwhm(self._nominal())
        step = min(spacing, fwhm / 20.0 if math.isfinite(fwhm) and fwhm > 0 else spacing)
        if not math.isfinite(step):
            step = 1.0
        divergence, bandwidth = self.instrument.divergence_urad, self.instrument.bandwidth_eV
        low, high = self.position[0] - margin, self.position[-1] + margin
        previous = None
        for _ in range(_GRID_HALVINGS):
            self.grid = np.linspace(low, high, self._grid_count(high - low, step))
            self._matrices = {}
            made = self.predict(
                self.curve(self.setup, self.plate, self.offset, None), divergence, bandwidth, [(1.0, 0.0)] * 2
            )
            made = np.concatenate(made)
            if previous is not None:
                if np.max(np.abs(made - previous)) <= self._grid_tolerance() * max(np.max(np.abs(made)), 1e-300):
                    return 2.0 * step
            previous = made
            step /= 2.0
        return 2.0 * step

    def offset_guess(self) -> float:
        """The motor's zero that puts the first beam's centre of mass on the nominal curve's."""
        beam = self.measurement.beams[0]
        signal = self.measurement.signal[0]
        along = signal - signal.min() if beam == "diffracted" else signal.max() - signal
        nominal = self._nominal()
        x = np.asarray(nominal.energy_eV if self.energy_scan else nominal.theta_urad, dtype=float)
        curve = np.asarray(nominal.diffracted if beam == "diffracted" else nominal.transmission, dtype=float)
        along_curve = curve - curve.min() if beam == "diffracted" else curve.max() - curve
        return _centroid(self.position, along) - _centroid(x, along_curve)

    @property
    def dispersion(self) -> float:
        """eV per µrad of a deviation at the nominal setting (E / tan θB)."""
        return dispersion(self.crystal, self.setup)

    def width(self, divergence_urad: float, bandwidth_eV: float) -> float:
        """The rms of the instrument's one Gaussian, in the unit of deviation."""
        return instrument_width(self.energy_scan, self.dispersion, divergence_urad, bandwidth_eV)

    def matrix(self, divergence_urad: float, bandwidth_eV: float) -> np.ndarray:
        """The convolution from the grid to the measured points; kept for the widths last asked."""
        key = (float(divergence_urad), float(bandwidth_eV))
        made = self._matrices.get(key)
        if made is None:
            profile = self.instrument.profile
            if profile is not None:
                made = profile_matrix(self.grid, self.position, *profile)
            else:
                made = gaussian_matrix(self.grid, self.position, self.width(*key))
            if len(self._matrices) > 8:
                self._matrices.clear()
            self._matrices[key] = made
        return made

    def curve(self, setup: Setup, plate: Optional[Plate], offset: float, threads: Optional[int] = 1) -> ModelCurve:
        """The crystal's curve on the grid, for the grid shifted by ``offset`` (the motor's zero)."""
        from .curve_request import curve

        at = self.grid - offset
        if self.energy_scan:
            made = curve(
                self.crystal,
                setup,
                energy_eV=at,
                plate=plate,
                threads=threads,
                tolerance=self.tolerance,
                attenuation=self.attenuation,
            )
        else:
            made = curve(
                self.crystal,
                setup,
                theta_urad=at,
                plate=plate,
                threads=threads,
                tolerance=self.tolerance,
                attenuation=self.attenuation,
            )
        return ModelCurve(np.asarray(made.diffracted, dtype=float), np.asarray(made.transmission, dtype=float))

    def predict(self, curve: ModelCurve, divergence_urad: float, bandwidth_eV: float, levels: Sequence) -> list:
        """The model at the measured points of each beam: ``levels`` holds (scale, background) of
        each, in the measurement's order of beams."""
        m = self.matrix(divergence_urad, bandwidth_eV)
        out = []
        for beam, (scale, background) in zip(self.measurement.beams, levels):
            values = curve.diffracted if beam == "diffracted" else curve.transmitted
            out.append(scale * (m @ values) + background)
        return out
