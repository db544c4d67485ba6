"""Fitting a measured rocking curve: the plate's radius, thickness and cut, the alignment and the
instrument, by least squares over the package's curves, with honest uncertainties.

The least squares are SciPy's ``least_squares`` (Debian's python3-scipy, which the package already
uses): a maintained trust-region method that keeps bounds without changing the parameters' scale,
so the Jacobian at the end is that of the parameters themselves. The Jacobian is the package's own,
by forward differences whose steps are the ones the setup really takes (its fields are single
precision), so the standard errors come from it scaled by the residual variance.
"""
from __future__ import annotations

import concurrent.futures
import dataclasses
import math
import os
import threading
import time
import warnings as _warnings
from dataclasses import dataclass, field
from typing import Dict, Mapping, Optional, Sequence, Tuple

import numpy as np

from .errors import FitError, FitWarning
from .measurement_model import (
    Instrument,
    MeasurementModel,
    _fwhm,
    dispersion,
    gaussian_matrix,
    instrument_width,
    profile_matrix,
)
from .measurements import _URAD_PER_DEG, Measurement
from .model import Plate, Setup, _setup

# Each parameter: its unit (None: the measurement's unit of deviation) and what it sets.
PARAMETERS: Dict[str, Tuple[Optional[str], str]] = {
    "radius": ("m", "setup"),
    "thickness": ("mm", "setup"),
    "asymmetry": ("deg", "setup"),
    "poisson_ratio": ("", "setup"),
    "sagittal_radius": ("m", "plate"),
    "offset": (None, "curve"),
    "scale": ("", "level"),
    "background": ("", "level"),
    "transmitted_scale": ("", "level"),
    "transmitted_background": ("", "level"),
    "divergence": ("µrad", "instrument"),
    "bandwidth": ("eV", "instrument"),
}
_SETUP_FIELDS = {
    "radius": "radius_m",
    "thickness": "thickness_mm",
    "asymmetry": "asymmetry_deg",
    "poisson_ratio": "poisson_ratio",
}
DEFAULT_VARY = ("radius", "thickness", "offset", "scale")
# Above it two parameters are not separately determined.
CORRELATION_LIMIT = 0.99
_RELATIVE_STEP = 1e-5
# The starts after the first: radius, thickness and sagittal radius within this factor of their
# start (and the bounds), the asymmetry within 2°, the Poisson ratio within 0.1.
START_SPREAD = 1.5


class _Stopped(Exception):
    """Another thread asked every start to stop (Ctrl-C)."""


class _Abandoned(Exception):
    """A start whose χ² stays far above a finished start's: it is left where it is."""

    def __init__(self, x: np.ndarray, chi2: float):
        super().__init__()
        self.x, self.chi2 = x, chi2


# A start is left once it has made ABANDON_AFTER evaluations of its residuals with a χ² still above
# ABANDON_FACTOR times the first start's end: it is in another valley.
ABANDON_AFTER = 40
ABANDON_FACTOR = 3.0


@dataclass
class FitResult:
    """What :func:`fit` found.

    Attributes
    ----------
    names : tuple of str
        The varied parameters, in the order of ``correlation``.
    values, errors : dict
        Every parameter's best value, and the varied ones' standard errors (the Jacobian's
        covariance scaled by the residual variance); a parameter not determined has error inf.
    units : dict
        Each parameter's unit.
    fixed : tuple of str
        The parameters held at their values.
    correlation : ndarray
        The correlation matrix of the varied parameters.
    chi2, reduced_chi2 : float
        The sum of the squared residuals (over the errors, when the measurement has them) and
        it over the degrees of freedom. Without errors, the reduced χ² is the residual variance.
    dof : int
    residuals : list of ndarray
        Each beam's (data - model) / error (error 1 without errors).
    model : list of ndarray
        The fitted model at each beam's measured points.
    curve : dict
        The fitted model on a fine grid of the measurement's positions: ``x`` and each beam.
    warnings : tuple of str
    starts : list of dict
        Each start's end: its ``values``, ``chi2`` and ``status`` (SciPy's, or -2 for a start
        left in another valley: its χ² still above ABANDON_FACTOR times the first start's after
        ABANDON_AFTER evaluations).
    converged : bool
    evaluations : int
        Curve evaluations of all starts.
    seconds : float
    setup, plate
        The setup and plate of the best values.
    measurement : Measurement
    """

    names: tuple
    values: dict
    errors: dict
    units: dict
    fixed: tuple
    correlation: np.ndarray
    chi2: float
    reduced_chi2: float
    dof: int
    residuals: list
    model: list
    curve: dict
    warnings: tuple
    starts: list
    converged: bool
    evaluations: int
    seconds: float
    setup: Setup
    plate: Optional[Plate]
    measurement: Measurement
    has_errors: bool = field(default=False)

    def table(self) -> str:
        """The values, errors and warnings as text: what ``bendoscope-fit`` prints."""
        lines = [f"{'parameter':<24}{'value':>14}{'error':>12}  unit"]
        for name in self.values:
            error = self.errors.get(name)
            shown = "fixed" if error is None else ("not determined" if not math.isfinite(error) else f"{error:.4g}")
            lines.append(f"{name:<24}{self.values[name]:>14.7g}{shown:>12}  {self.units[name]}")
        kind = "reduced χ²" if self.has_errors else "residual variance (no errors given)"
        lines.append(
            f"{kind} {self.reduced_chi2:.4g}, {sum(len(r) for r in self.residuals)} points, {len(self.names)} varied, "
            f"{len(self.starts)} start{'s' if len(self.starts) != 1 else ''}, {self.evaluations} curves, "
            f"{self.seconds:.2f} s"
        )
        if len(self.names) > 1:
            lines.append("correlation")
            width = max(len(n) for n in self.names) + 2
            lines.append(" " * width + "".join(f"{n[:10]:>11}" for n in self.names))
            for name, row in zip(self.names, self.correlation):
                lines.append(f"{name:<{width}}" + "".join(f"{c:>11.3f}" for c in row))
        for text in self.warnings:
            lines.append(f"warning: {text}")
        return "\n".join(line.rstrip() for line in lines)

    def __str__(self):
        return self.table()

    def save(self, path) -> None:
        """Write the result by the name's extension, whole or not at all: ``.h5`` (the parameters,
        correlation, data, model, residuals and fitted curve) or ``.csv`` (the data, model and
        residuals, the parameters and warnings in ``#`` lines above)."""
        from .fit_files import save_fit

        save_fit(self, path)

    def plot(self, path, title: Optional[str] = None) -> None:
        """A figure of the data, the model and the residuals, by the name's extension."""
        from .fit_figures import plot_fit

        plot_fit(self, path, title)


@dataclass
class _Problem:
    """One fit's fixed parts, shared by its starts (read only)."""

    model: MeasurementModel
    names: list
    start: dict
    lower: np.ndarray
    upper: np.ndarray
    steps: np.ndarray
    setup: Setup
    plate: Optional[Plate]
    signal: np.ndarray
    weight: np.ndarray
    stop: threading.Event
    finished: list  # inf and the first start's χ², for leaving the others
    curve_threads: Optional[int]
    max_evaluations: int
    typical: np.ndarray


def _single(value: float) -> float:
    """The value as the setup keeps it (single precision)."""
    return float(np.float32(value))


def _setup_with(base: Setup, values: dict) -> Setup:
    fields = {name: getattr(base, name) for name in Setup.fields}
    for name, field_name in _SETUP_FIELDS.items():
        fields[field_name] = values[name]
    return Setup(**fields)


def _plate_with(plate: Optional[Plate], sagittal_radius: float) -> Optional[Plate]:
    """The plate with another sagittal radius (None stays None for none)."""
    if plate is None and sagittal_radius == 0:
        return None
    base = plate or Plate()
    return Plate(
        material=base.material,
        reflection=base.reflection,
        bending_axis=base.bending_axis,
        holding=base.holding,
        sagittal_radius_m=sagittal_radius,
        lattice_constant_m=base.lattice_constant_m,
    )


def _setup_of(problem: _Problem, values: dict) -> Setup:
    return _setup_with(problem.setup, values)


def _plate_of(problem: _Problem, values: dict) -> Optional[Plate]:
    if "sagittal_radius" not in problem.names:
        return problem.plate
    return _plate_with(problem.plate, values["sagittal_radius"])


class _Evaluator:
    """One start's model evaluations, with the curves it made last kept (one thread each)."""

    def __init__(self, problem: _Problem):
        self.problem = problem
        self.curves: dict = {}
        self.evaluations = 0
        self.calls = 0
        self.abandon = False

    def values(self, x: np.ndarray) -> dict:
        values = dict(self.problem.start)
        values.update(zip(self.problem.names, (float(v) for v in x)))
        for name in _SETUP_FIELDS:
            values[name] = _single(values[name])
        return values

    def predict(self, values: dict) -> list:
        p = self.problem
        if p.stop.is_set():
            raise _Stopped()
        key = tuple(values[n] for n in (*_SETUP_FIELDS, "sagittal_radius", "offset"))
        made = self.curves.get(key)
        if made is None:
            made = p.model.curve(_setup_of(p, values), _plate_of(p, values), values["offset"], p.curve_threads)
            self.evaluations += 1
            if not (np.all(np.isfinite(made.diffracted)) and np.all(np.isfinite(made.transmitted))):
                raise FitError(
                    "the curve has points that did not converge or lie outside the Laue window at "
                    + ", ".join(f"{n} {values[n]:.6g}" for n in (*_SETUP_FIELDS, "offset"))
                    + ": narrow the bounds or loosen the tolerance"
                )
            if len(self.curves) > 4 * (len(p.names) + 2):
                self.curves.clear()
            self.curves[key] = made
        return p.model.predict(made, values["divergence"], values["bandwidth"], _levels(p.model.measurement, values))

    def residuals(self, x: np.ndarray) -> np.ndarray:
        r = (np.concatenate(self.predict(self.values(x))) - self.problem.signal) * self.problem.weight
        self.calls += 1
        if self.abandon and self.calls >= ABANDON_AFTER:
            chi2 = float(r @ r)
            if chi2 > ABANDON_FACTOR * min(self.problem.finished):
                raise _Abandoned(x.copy(), chi2)
        return r

    def jacobian(self, x: np.ndarray) -> np.ndarray:
        p = self.problem
        base = self.residuals(x)
        columns = []
        for j, name in enumerate(p.names):
            step = p.steps[j]
            if x[j] + step > p.upper[j]:
                step = -step
            moved = x.copy()
            moved[j] = x[j] + step
            actual = _single(moved[j]) - _single(x[j]) if name in _SETUP_FIELDS else moved[j] - x[j]
            columns.append((self.residuals(moved) - base) / actual)
        return np.column_stack(columns)


def _levels(measurement: Measurement, values: dict) -> list:
    if measurement.beam == "both":
        return [
            (values["scale"], values["background"]),
            (values["transmitted_scale"], values["transmitted_background"]),
        ]
    return [(values["scale"], values["background"])]


def _default_bounds(name: str, start: float) -> tuple:
    if name in ("radius", "thickness", "sagittal_radius"):
        if start == 0:
            return (-math.inf, math.inf)
        low, high = start / 4, start * 4
        return (min(low, high), max(low, high))
    if name == "asymmetry":
        return (max(start - 10.0, -89.9), min(start + 10.0, 89.9))
    if name == "poisson_ratio":
        return (-0.99, 0.5)
    if name in ("scale", "transmitted_scale", "divergence", "bandwidth"):
        return (0.0, math.inf)
    return (-math.inf, math.inf)


def _step(name: str, value: float, deviation_unit: float) -> float:
    if name in ("radius", "thickness", "sagittal_radius", "asymmetry"):
        return _RELATIVE_STEP * max(abs(value), 1e-3)
    if name == "poisson_ratio":
        return 1e-4
    if name == "offset":
        return 1e-4 * deviation_unit
    if name in ("divergence", "bandwidth"):
        return 1e-3 * max(abs(value), 0.01)
    return 1e-6 * max(abs(value), 1e-3)


def _best_levels(evaluator: _Evaluator, values: dict, vary_levels: list) -> dict:
    """The scales and backgrounds that fit best for the other values: a linear least squares."""
    if not vary_levels:
        return values
    p = evaluator.problem
    trial = dict(values)
    for name in vary_levels:
        trial[name] = 0.0 if "background" in name else 1.0
    base = np.concatenate(evaluator.predict(trial))
    columns = []
    for name in vary_levels:
        moved = dict(trial)
        moved[name] += 1.0
        columns.append((np.concatenate(evaluator.predict(moved)) - base) * p.weight)
    # The model is linear in the levels together: one solve gives them.
    solution, *_ = np.linalg.lstsq(np.column_stack(columns), (p.signal - base) * p.weight, rcond=None)
    out = dict(values)
    for name, delta in zip(vary_levels, solution):
        out[name] = trial[name] + float(delta)
        if name in ("scale", "transmitted_scale"):
            out[name] = max(out[name], 1e-12)
    return out


def _run_start(problem: _Problem, x0: np.ndarray, first: bool = False) -> dict:
    from scipy.optimize import least_squares

    evaluator = _Evaluator(problem)
    x0 = np.clip(x0, problem.lower, problem.upper)
    # The search runs in z = 1 + (x - x0) / typical: each parameter in its own typical size, so
    # that the end of the search means the same for each (an offset of 59647 µrad is not large).
    typical = problem.typical

    def x_of(z):
        return x0 + (z - 1.0) * typical

    evaluator.abandon = not first
    try:
        solution = least_squares(
            lambda z: evaluator.residuals(x_of(z)),
            np.ones_like(x0),
            jac=lambda z: evaluator.jacobian(x_of(z)) * typical,
            bounds=(1.0 + (problem.lower - x0) / typical, 1.0 + (problem.upper - x0) / typical),
            method="trf",
            x_scale=1.0,
            # The setup keeps its fields in single precision: a relative step below about 1e-7 moves
            # nothing, so that is where the search ends.
            ftol=1e-9,
            xtol=1e-7,
            gtol=1e-9,
            max_nfev=problem.max_evaluations,
        )
    except _Abandoned as left:
        return {
            "x": np.clip(left.x, problem.lower, problem.upper),
            "chi2": left.chi2,
            "status": -2,
            "message": f"left after {evaluator.calls} evaluations, its χ² above {ABANDON_FACTOR:g} times the "
            "first start's",
            "active": np.zeros(len(x0), int),
            "jacobian": None,
            "residuals": None,
            "evaluations": evaluator.evaluations,
        }
    evaluator.abandon = False
    x = np.clip(x_of(solution.x), problem.lower, problem.upper)
    # The Jacobian again at the end, for the errors.
    jacobian = evaluator.jacobian(x)
    residuals = evaluator.residuals(x)
    chi2 = float(residuals @ residuals)
    if first:
        problem.finished.append(chi2)
    return {
        "x": x,
        "chi2": chi2,
        "status": int(solution.status),
        "message": str(solution.message),
        "active": np.asarray(solution.active_mask),
        "jacobian": jacobian,
        "residuals": residuals,
        "evaluations": evaluator.evaluations,
    }


def _start_points(problem: _Problem, starts: int, seed: int, spread: dict) -> list:
    x0 = np.array([problem.start[n] for n in problem.names], dtype=float)
    points = [x0]
    generator = np.random.default_rng(seed)
    for _ in range(starts - 1):
        x = x0.copy()
        for j, name in enumerate(problem.names):
            low, high = spread[name]
            if low == high:
                continue
            if name in ("radius", "thickness", "sagittal_radius") and low * high > 0:
                x[j] = math.copysign(math.exp(generator.uniform(math.log(abs(low)), math.log(abs(high)))), low)
            else:
                x[j] = generator.uniform(low, high)
        points.append(x)
    return points


def _typical(name: str, start: float, fwhm: float, peak: float) -> float:
    """The size a change of the parameter is measured in."""
    if name in ("radius", "thickness", "sagittal_radius"):
        return abs(start) if start else 1.0
    if name == "asymmetry":
        return 1.0
    if name == "poisson_ratio":
        return 0.1
    if name in ("offset", "divergence", "bandwidth"):
        return fwhm / 10.0
    if name in ("scale", "transmitted_scale"):
        return abs(start) if start else 1.0
    return 0.01 * peak if peak > 0 else 1.0


def _spread(name: str, start: float, low: float, high: float, fwhm: float) -> tuple:
    """Where the starts other than the first are drawn: within finite bounds, else near the start."""
    if name in ("radius", "thickness", "sagittal_radius"):
        ends = sorted((start / START_SPREAD, start * START_SPREAD))
        return (max(low, ends[0]), min(high, ends[1]))
    if name == "asymmetry":
        return (max(low, start - 2.0), min(high, start + 2.0))
    if name == "poisson_ratio":
        return (max(low, start - 0.1), min(high, start + 0.1))
    if name == "offset":
        return (max(low, start - fwhm / 4), min(high, start + fwhm / 4))
    if name in ("divergence", "bandwidth"):
        return (max(low, start / 2), min(high, start * 2 + 1e-9))
    return (start, start)  # scales and backgrounds: fitted linearly at each start


def fit(
    measurement: Measurement,
    crystal,
    setup: Setup,
    vary: Sequence[str] = DEFAULT_VARY,
    fixed: Optional[Mapping[str, float]] = None,
    bounds: Optional[Mapping[str, tuple]] = None,
    plate: Optional[Plate] = None,
    instrument: Optional[Instrument] = None,
    starts: int = 1,
    threads: Optional[int] = None,
    start: Optional[Mapping[str, float]] = None,
    seed: int = 0,
    attenuation: Optional[str] = None,
    tolerance: Optional[float] = None,
    max_evaluations: int = 100,
    warn: bool = True,
) -> FitResult:
    """Fit a measurement with the package's Takagi–Taupin curve of the crystal, convolved with the
    instrument, times a scale, plus a background.

    Parameters
    ----------
    measurement : Measurement
    crystal : Crystal
    setup : Setup
        The nominal setting: the start of its radius, thickness, asymmetry and Poisson ratio, and
        the photon energy (for an energy scan, the nominal energy whose Bragg angle is the
        fixed glancing angle).
    vary : sequence of str
        The parameters to fit, among ``radius`` (m), ``thickness`` (mm), ``asymmetry`` (deg: the
        miscut is its change), ``poisson_ratio``, ``sagittal_radius`` (m, of the plate),
        ``offset`` (the motor's reading at the Bragg angle: µrad, or eV for an energy scan),
        ``scale`` and ``background`` (of the one beam, or of the diffracted beam of both),
        ``transmitted_scale`` and ``transmitted_background`` (the transmitted beam's of both:
        its scale is 1 when it is measured as a share of the incident beam, as with the crystal
        moved out, while the diffracted beam's detector is often known less well), ``divergence``
        (µrad rms) and ``bandwidth`` (eV rms).
    fixed : dict, optional
        Values of parameters held fixed; the others not varied keep the setup's, the plate's and
        the instrument's values, scale 1, backgrounds 0, offset 0.
    bounds : dict, optional
        (low, high) of varied parameters; by default radius, thickness and sagittal radius within
        a factor 4 of their start, the asymmetry within 10°, the Poisson ratio in (-0.99, 0.5),
        scales and widths at least 0.
    plate : Plate, optional
        The plate as the crystal it is (see :func:`bendoscope.curve`); its holding is kept.
    instrument : Instrument, optional
        The divergence and bandwidth (the start of them, when varied) or a measured profile.
    starts : int
        Starts of the fit: the first at the given values, the others drawn (with ``seed``) within
        a factor START_SPREAD of the start of the radius, thickness and sagittal radius, 2° of the
        asymmetry, 0.1 of the Poisson ratio, a quarter FWHM of the offset and a factor 2 of the
        widths, inside the bounds; scales and backgrounds are fitted linearly at each start.
    threads : int, optional
        Threads for the starts; None: every core. The first start runs alone, its curves on the
        threads; the others then side by side, each one's curves on one thread, and a start whose
        χ² stays above ABANDON_FACTOR times the first's is left (so the result is the same
        whatever the order the threads run in).
    start : dict, optional
        Start values instead of the nominal ones; without one, a varied offset starts where the
        data's centre of mass meets the nominal curve's.
    seed : int
        Of the draw of the starts after the first.
    attenuation, tolerance
        As :func:`bendoscope.curve`.
    max_evaluations : int
        Of the residuals, per start; a start that reaches it has not converged.
    warn : bool
        Give the result's warnings as Python warnings too.

    Returns
    -------
    FitResult
        With warnings (also given as :class:`bendoscope.FitWarning` unless ``warn=False``) for
        parameters not separately determined, at a bound, or a fit that did not converge.

    Raises
    ------
    ValueError
        An unknown parameter, one both varied and fixed, bounds that do not hold the start, fewer
        points than varied parameters.
    FitError
        A curve that cannot be computed over the measurement at some values.
    KeyboardInterrupt
        Ctrl-C stops every start within a curve's time.
    """
    began = time.perf_counter()
    if not isinstance(measurement, Measurement):
        raise TypeError(f"measurement must be a bendoscope.Measurement, not {type(measurement).__name__}")
    setup = _setup(setup)
    instrument = instrument or Instrument()
    fixed = dict(fixed or {})
    bounds = dict(bounds or {})
    given_start = dict(start or {})
    names = list(dict.fromkeys(vary))
    both = measurement.beam == "both"
    allowed = [n for n in PARAMETERS if both or not n.startswith("transmitted_")]
    for name in [*names, *fixed, *bounds, *given_start]:
        if name not in allowed:
            extra = " (it is for a measurement of both beams)" if name in PARAMETERS else ""
            raise ValueError(f"unknown parameter {name!r}{extra}: use one of {', '.join(allowed)}")
    if not names:
        raise ValueError("vary: name at least one parameter to fit")
    for name in names:
        if name in fixed:
            raise ValueError(f"{name} is both varied and fixed")
    for name in bounds:
        if name not in names:
            raise ValueError(f"bounds for {name}, which is not varied")
    if instrument.profile is not None and ({"divergence", "bandwidth"} & set(names)):
        raise ValueError("a measured profile has no divergence or bandwidth to vary")
    if int(starts) < 1:
        raise ValueError("starts must be at least 1")
    if threads is not None and int(threads) < 1:
        raise ValueError("threads must be at least 1")
    points = sum(len(s) for s in measurement.signal)
    if points <= len(names):
        raise ValueError(f"{points} points cannot determine {len(names)} parameters")

    values = {
        "radius": float(setup.radius_m),
        "thickness": float(setup.thickness_mm),
        "asymmetry": float(setup.asymmetry_deg),
        "poisson_ratio": float(setup.poisson_ratio),
        "sagittal_radius": float(plate.sagittal_radius_m) if plate is not None else 0.0,
        "offset": 0.0,
        "scale": 1.0,
        "background": 0.0,
        "transmitted_scale": 1.0,
        "transmitted_background": 0.0,
        "divergence": instrument.divergence_urad,
        "bandwidth": instrument.bandwidth_eV,
    }
    values.update({k: float(v) for k, v in fixed.items()})
    values.update({k: float(v) for k, v in given_start.items()})
    if "radius" in names and values["radius"] == 0:
        raise ValueError("radius 0 is a flat plate, which has no radius to vary: start from a radius")
    if "sagittal_radius" in names and values["sagittal_radius"] == 0:
        raise ValueError("sagittal_radius 0 is none, which has no radius to vary: start from a radius")
    nominal_setup = _setup_with(setup, values)
    base_plate = _plate_with(plate, values["sagittal_radius"]) if "sagittal_radius" in {*fixed, *given_start} else plate

    # The grid reaches beyond the points by what the widest instrument can draw in.
    widths = [values["divergence"], values["bandwidth"]]
    for i, name in enumerate(("divergence", "bandwidth")):
        if name in names:
            high = bounds.get(name, (0, math.inf))[1]
            widths[i] = high if math.isfinite(high) else 3 * max(widths[i], 1e-9)
    energy_scan = measurement.axis == "energy_eV"
    if instrument.profile is not None:
        reach = float(np.max(np.abs(instrument.profile[0])))
    else:
        reach = 8.5 * instrument_width(energy_scan, dispersion(crystal, nominal_setup), *widths)
    guess = "offset" in names and "offset" not in given_start
    model = MeasurementModel(
        measurement,
        crystal,
        nominal_setup,
        base_plate,
        instrument,
        attenuation,
        tolerance,
        margin=reach,
        offset=None if guess else values["offset"],
    )
    values["offset"] = model.offset

    signal = np.concatenate(measurement.signal)
    sigma = measurement.sigma
    weight = 1.0 / np.concatenate(sigma) if sigma is not None else np.ones_like(signal)
    lower, upper = [], []
    for name in names:
        low, high = bounds.get(name, _default_bounds(name, values[name]))
        if not (low < high):
            raise ValueError(f"bounds of {name}: ({low}, {high}) must rise")
        if not (low <= values[name] <= high):
            raise ValueError(f"{name} starts at {values[name]:.6g}, outside its bounds ({low}, {high})")
        lower.append(low)
        upper.append(high)
    workers = max(1, min(int(starts), int(threads or os.cpu_count() or 1)))
    fwhm = _fwhm(model._nominal())
    if not (math.isfinite(fwhm) and fwhm > 0):
        fwhm = float(model.grid[-1] - model.grid[0])
    deviation_unit = 1.0 if measurement.axis != "energy_eV" else model.dispersion
    problem = _Problem(
        model=model,
        names=names,
        start=values,
        lower=np.array(lower),
        upper=np.array(upper),
        steps=np.array([_step(n, values[n], deviation_unit) for n in names]),
        setup=nominal_setup,
        plate=base_plate,
        signal=signal,
        weight=weight,
        stop=threading.Event(),
        finished=[math.inf],
        curve_threads=threads if int(starts) == 1 else 1,
        max_evaluations=int(max_evaluations),
        typical=np.array([_typical(n, values[n], fwhm, float(np.max(np.abs(signal)))) for n in names]),
    )
    spread = {n: _spread(n, values[n], lo, hi, fwhm) for n, lo, hi in zip(names, lower, upper)}
    levels = [n for n in names if PARAMETERS[n][1] == "level"]
    first = _Evaluator(problem)
    x_starts = []
    for x in _start_points(problem, int(starts), seed, spread):
        trial = first.values(x)
        trial = _best_levels(first, trial, levels)
        x_starts.append(np.clip(np.array([trial[n] for n in names]), problem.lower, problem.upper))
    ends = _run_all(problem, x_starts, workers, threads)
    return _result(problem, ends, first.evaluations, began, warn)


def _run_all(problem: _Problem, x_starts: list, workers: int, threads: Optional[int]) -> list:
    """Every start's end. The first runs alone, its curves on ``threads``: its χ² is what the
    others are left by, the same in every run whatever the threads' order."""
    first = _run_start(dataclasses.replace(problem, curve_threads=threads), x_starts[0], first=True)
    if workers == 1:
        return [first] + [_run_start(problem, x) for x in x_starts[1:]]
    pool = concurrent.futures.ThreadPoolExecutor(max_workers=workers)
    futures = [pool.submit(_run_start, problem, x) for x in x_starts[1:]]
    try:
        pending = set(futures)
        while pending:
            # A short wait, so that Ctrl-C reaches this thread between them.
            _, pending = concurrent.futures.wait(pending, timeout=0.05)
        return [first] + [f.result() for f in futures]
    except BaseException:
        problem.stop.set()
        raise
    finally:
        pool.shutdown(wait=True, cancel_futures=True)


def _covariance(jacobian: np.ndarray, variance: float) -> tuple:
    """The covariance from the Jacobian, scaled by the residual variance; the parameters of a
    null direction get inf."""
    _, singular, vt = np.linalg.svd(jacobian, full_matrices=False)
    tiny = singular <= singular[0] * 1e-10 if len(singular) and singular[0] > 0 else np.ones_like(singular, bool)
    inverse = np.where(tiny, 0.0, 1.0 / np.where(tiny, 1.0, singular) ** 2)
    covariance = (vt.T * inverse) @ vt * variance
    undetermined = np.zeros(jacobian.shape[1], bool)
    for k in np.nonzero(tiny)[0]:
        undetermined |= np.abs(vt[k]) > 1e-3
    return covariance, undetermined


def _hint(problem: _Problem, pair: tuple) -> str:
    m = problem.model.measurement
    breakers = []
    if m.beam != "both":
        breakers.append("the transmitted beam too, as a share of the incident beam (beam 'both')")
    elif "transmitted_scale" in problem.names:
        breakers.append("the transmitted beam as a share of the incident beam (fix transmitted_scale)")
    if "scale" in problem.names:
        breakers.append("a known scale (fix scale)")
    breakers.append("a second energy")
    return "; measure " + ", or ".join(breakers) + " to part them" if set(pair) & {"radius", "thickness"} else ""


def _result(problem: _Problem, ends: list, extra_evaluations: int, began: float, warn: bool) -> FitResult:
    names = problem.names
    p = len(names)
    n = len(problem.signal)
    dof = n - p
    best_index = int(np.argmin([e["chi2"] for e in ends]))
    best = ends[best_index]
    variance = best["chi2"] / dof
    covariance, undetermined = _covariance(best["jacobian"], variance)
    standard = np.sqrt(np.clip(np.diag(covariance), 0.0, None))
    standard[undetermined] = math.inf
    with np.errstate(invalid="ignore", divide="ignore"):
        correlation = covariance / np.outer(standard, standard)
    correlation[undetermined, :] = np.nan
    correlation[:, undetermined] = np.nan
    np.fill_diagonal(correlation, 1.0)

    evaluator = _Evaluator(problem)
    values = evaluator.values(best["x"])
    unit_of = problem.model.measurement.unit
    units = {k: (u if u is not None else unit_of) for k, (u, _) in PARAMETERS.items()}
    measurement = problem.model.measurement
    shown = [k for k in PARAMETERS if measurement.beam == "both" or not k.startswith("transmitted_")]
    if "sagittal_radius" not in names and problem.plate is None:
        shown.remove("sagittal_radius")
    messages = []
    for i in np.nonzero(undetermined)[0]:
        messages.append(f"{names[i]} is not determined by this measurement: its change moves no residual")
    for i in range(p):
        for j in range(i + 1, p):
            c = correlation[i, j]
            if math.isfinite(c) and abs(c) > CORRELATION_LIMIT:
                messages.append(
                    f"{names[i]} and {names[j]} are not separately determined (correlation {c:.3f}): "
                    f"the data fix a combination of them" + _hint(problem, (names[i], names[j]))
                )
    # Starts that ended apart but fit as well, within the noise.
    apart = []
    for k, end in enumerate(ends):
        if k == best_index or (end["chi2"] - best["chi2"]) / variance > max(p, 1):
            continue
        distance = np.abs(end["x"] - best["x"]) / np.where(np.isfinite(standard) & (standard > 0), standard, np.inf)
        if np.any(distance > 3):
            apart.append((k, end, [names[j] for j in np.nonzero(distance > 3)[0]]))
    if apart:
        moved = [n for n in names if any(n in far for _, _, far in apart)]
        ranges = []
        for name in moved:
            j = names.index(name)
            found = [best["x"][j]] + [end["x"][j] for _, end, _ in apart]
            ranges.append(f"{name} {min(found):.5g} .. {max(found):.5g} {units[name]}".rstrip())
        messages.append(
            f"{len(apart) + 1} of {len(ends)} starts ended apart and fit equally well within the noise: "
            + ", ".join(ranges)
            + "; those parameters are not separately determined"
            + _hint(problem, tuple(moved))
        )
    for j, name in enumerate(names):
        x, low, high = best["x"][j], problem.lower[j], problem.upper[j]
        near = 1e-7 * max(abs(low) if math.isfinite(low) else 0, abs(high) if math.isfinite(high) else 0, 1e-12)
        if best["active"][j] != 0 or abs(x - low) <= near or abs(x - high) <= near:
            side = low if abs(x - low) <= abs(x - high) else high
            messages.append(f"{name} is at its bound {side:.6g} {units[name]}: the best fit may lie beyond it".rstrip())
    converged = best["status"] > 0
    if not converged:
        messages.append(f"the fit did not converge: {best['message']}")

    model = evaluator.predict(values)
    signal = problem.model.measurement.signal
    sigma = problem.model.measurement.sigma
    residuals = [
        (s - mdl) / (sg if sigma is not None else 1.0)
        for s, mdl, sg in zip(signal, model, sigma if sigma is not None else [None] * len(model))
    ]
    result = FitResult(
        names=tuple(names),
        values={k: values[k] for k in shown},
        errors={k: float(standard[names.index(k)]) for k in names},
        units={k: units[k] for k in shown},
        fixed=tuple(k for k in shown if k not in names),
        correlation=correlation,
        chi2=best["chi2"],
        reduced_chi2=variance,
        dof=dof,
        residuals=residuals,
        model=model,
        curve=_fine_curve(problem, evaluator, values),
        warnings=tuple(messages),
        starts=[
            {"values": dict(zip(names, (float(v) for v in e["x"]))), "chi2": e["chi2"], "status": e["status"]}
            for e in ends
        ],
        converged=converged,
        evaluations=extra_evaluations + sum(e["evaluations"] for e in ends),
        seconds=time.perf_counter() - began,
        setup=_setup_of(problem, values),
        plate=_plate_of(problem, values),
        measurement=problem.model.measurement,
        has_errors=sigma is not None,
    )
    if warn:
        for text in messages:
            _warnings.warn(text, FitWarning, stacklevel=3)
    return result


def _fine_curve(problem: _Problem, evaluator: _Evaluator, values: dict) -> dict:
    """The fitted model at 2 points per measured one, over the measured span, for figures."""
    model = problem.model
    m = model.measurement
    count = 2 * len(m) - 1
    position = np.linspace(m.position[0], m.position[-1], count)
    made = evaluator.curves.get(tuple(values[n] for n in (*_SETUP_FIELDS, "sagittal_radius", "offset")))
    if made is None:
        evaluator.predict(values)
        made = next(iter(evaluator.curves.values()))
    if model.instrument.profile is not None:
        matrix = profile_matrix(model.grid, position, *model.instrument.profile)
    else:
        matrix = gaussian_matrix(model.grid, position, model.width(values["divergence"], values["bandwidth"]))
    out = {"x": position / _URAD_PER_DEG if m.axis == "angle_deg" else position}
    for beam, (scale, background) in zip(m.beams, _levels(m, values)):
        column = made.diffracted if beam == "diffracted" else made.transmitted
        out[beam] = scale * (matrix @ column) + background
    return out
