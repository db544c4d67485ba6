"""Scans: the summary of a curve over a grid of settings, as a pandas table.

>>> import bendoscope as b
>>> table = b.scan("examples/Si111.crystal", b.Setup(photon_energy_eV=50000),
...                radius_m="1:50:50", asymmetry_deg=[40, 60, 80])
>>> len(table), table.attrs["axes"], list(table["asymmetry_deg"][:3])
(150, ['radius_m', 'asymmetry_deg'], [40.0, 60.0, 80.0])

Each axis is a keyword: ``photon_energy_eV`` (or ``energy``), ``radius_m``
(``radius``), ``asymmetry_deg`` (``asymmetry``), ``thickness_mm``
(``thickness``), ``poisson_ratio`` (``poisson``) and ``polarization``; and two
of the Takagi–Taupin plate's own: ``bending_axis_rotation_deg`` (``rotation``),
the in-plane orientation of the cut, its bending axis turned about the
reflection from the ``plate``'s own (:meth:`bendoscope.Plate.rotated`), and
``sagittal_radius_m`` (``sagittal``). Its
values are a sequence, one number, or a text with units as
:mod:`bendoscope.units` reads it (``"20keV:60keV:5"``, ``"1,2,5"``). Rows
follow the grid with the first axis varying slowest, and with
``theory="both"`` each setting has its Penning–Polder row, then its
Takagi–Taupin row. A setting that fails (an energy off the crystal's grid,
an inconsistent geometry) is a row whose ``error`` column holds the message;
on the other rows ``error`` is missing (None). A Penning–Polder row's
``flags`` column names where that theory is not to be trusted for its setting
(ids parted by "; ", as :attr:`bendoscope.Summary.flags` has them), and the
reasons end its ``warnings``; a Takagi–Taupin row's is empty.
The Takagi–Taupin rows follow ``plate=`` and ``tolerance=`` as
:func:`bendoscope.curve` does (and the deprecated ``anticlastic=``); the
table's ``attrs`` keep them. Every row is computed with the forward beam's
attenuation ``attenuation=`` (``"total"`` by default, ``"photo"`` for the
program's photoabsorption alone), which its ``attenuation`` column and
``attrs["attenuation"]`` name.

The rows of either theory come from the library's batch entry, which derives
each setting, takes each theory's automatic range and summarizes its total,
one setting per thread, without the interpreter lock. With ``client=`` (a
``dask.distributed.Client``) the grid is cut into chunks that the cluster's
workers compute; each worker needs the package, and receives the crystal data
file's content with its chunk, and the table of ``attenuation="total"`` as
numbers made here (the workers need no xraylib).

A grid of more than ``max_settings`` settings (200,000 by default) is refused
before anything is computed. Ctrl-C stops a scan within a fraction of a
second and raises :class:`bendoscope.errors.ScanInterrupted`, whose ``table``
holds the rows finished by then (``attrs["complete"]`` False); a cluster that
loses its workers raises :class:`WorkersLost`, which holds the rows of the
chunks that came back.
"""
from __future__ import annotations

import hashlib
import itertools
import math
import os
import shutil
import sys
import tempfile
import time
from dataclasses import dataclass
from functools import lru_cache

import numpy as np

from . import units
from .attenuation import DEFAULT as DEFAULT_ATTENUATION, attenuation_arguments
from .curves import DEFAULT_THEORY, TOLERANCE, _plate_of
from .errors import ScanInterrupted

__all__ = ["AXES", "MAX_SETTINGS", "SUMMARY_COLUMNS", "THEORIES", "ScanInterrupted", "TooManySettings",
           "WorkersLost", "scan", "scan_settings"]

THEORIES = ("penning-polder", "takagi-taupin")
# A grid larger than this is refused unless the caller raises the limit: a million
# settings hold about 1.5 GB and half a minute of all cores.
MAX_SETTINGS = 200_000


@dataclass(frozen=True)
class Axis:
    keyword: str  # the Setup keyword and the table column
    quantity: str | None  # the units kind; None for polarization
    label: str  # for plots
    unit: str  # shown on plots
    scale: float  # table value × scale = shown value


AXES = {
    "energy": Axis("photon_energy_eV", "energy", "photon energy", "keV", 1.0e-3),
    "radius": Axis("radius_m", "radius", "radius of curvature", "m", 1.0),
    "asymmetry": Axis("asymmetry_deg", "asymmetry", "asymmetry angle", "deg", 1.0),
    "thickness": Axis("thickness_mm", "thickness", "thickness", "mm", 1.0),
    "poisson": Axis("poisson_ratio", "poisson", "Poisson ratio", "", 1.0),
    "polarization": Axis("polarization", None, "polarization", "", 1.0),
    # The Takagi–Taupin plate's own: they vary the scan's plate, not its Setup.
    "rotation": Axis("bending_axis_rotation_deg", "rotation", "rotation of the bending axis", "deg", 1.0),
    "sagittal": Axis("sagittal_radius_m", "sagittal", "sagittal radius", "m", 1.0),
}
PLATE_COLUMNS = ["bending_axis_rotation_deg", "sagittal_radius_m"]
_BY_KEYWORD = {a.keyword: name for name, a in AXES.items()}
SETTING_COLUMNS = [a.keyword for a in AXES.values() if a.keyword not in PLATE_COLUMNS]
DERIVED_COLUMNS = ["B", "BETA", "FRACT", "RMIN", "radius_warning"]
SUMMARY_COLUMNS = ["peak", "peak_theta_urad", "fwhm_urad", "integrated_urad", "centroid_urad",
                   "bandwidth_eV", "not_closed", "nan_count"]
# The band in photon energy at a fixed glancing angle: fwhm_urad and integrated_urad
# mapped by ΔE/E = Δθ / tan θB, in the library (fwhm_eV is bandwidth_eV).
ENERGY_COLUMNS = ["fwhm_eV", "integrated_eV", "relative_bandwidth"]
# Later columns go before the attenuation, the last, so that the columns before them keep their places.
RESULT_COLUMNS = (["theory"] + DERIVED_COLUMNS + SUMMARY_COLUMNS + ["warnings", "flags", "error"] + ENERGY_COLUMNS
                  + ["attenuation"])
# The columns of a setup row of the batch entry, in the order of the library's Setup.
_BATCH_ORDER = ["photon_energy_eV", "polarization", "radius_m", "asymmetry_deg", "thickness_mm", "poisson_ratio"]


# The tools' names of scan options that a keyword of scan() might be taken for.
_OPTION_KEYWORDS = {"jobs": "threads", "chunk": "chunk_size"}


def axis_of(name: str) -> Axis:
    """The axis named by a short name (``radius``) or a Setup keyword (``radius_m``)."""
    key = _BY_KEYWORD.get(name, name)
    if key not in AXES:
        if name in _OPTION_KEYWORDS:
            raise ValueError(f"{name!r} is not a scan axis: for the tool's --{name}, "
                             f"give {_OPTION_KEYWORDS[name]}=")
        known = ", ".join(f"{n} ({a.keyword})" for n, a in AXES.items())
        raise ValueError(f"{name!r} is not a scan axis; axes: {known}")
    return AXES[key]


def axis_values(name: str, values) -> list:
    """The values of one axis, from a sequence, a number or a text with units."""
    axis = axis_of(name)
    if axis.quantity is None:
        result = units.parse_polarizations(values)
    else:
        result = units.parse_values(values, axis.quantity)
    if not result:
        raise ValueError(f"the {axis.label} axis has no values")
    return result


def _base_setting(setup) -> dict:
    """The setting the axes vary: a Setup, a dict over the library's defaults, or those defaults."""
    from . import Setup

    if setup is None or isinstance(setup, dict):
        base = Setup().as_dict()
        base.update(setup or {})
    else:
        base = {k: getattr(setup, k) for k in SETTING_COLUMNS}
    base["polarization"] = units.parse_polarization(base["polarization"])
    return base


class TooManySettings(ValueError):
    """A grid over the scan's limit of settings; ``grid`` says its size (``count``), ``limit`` the limit."""

    def __init__(self, sizes: list[int], limit: int):
        self.count = math.prod(sizes)
        self.limit = limit
        self.grid = f"the grid has {self.count:,} settings ({' × '.join(map(str, sizes))})"
        super().__init__(f"{self.grid}, more than the limit of {limit:,}; max_settings={self.count} scans it")


def scan_settings(setup=None, max_settings: int | None = None, **axes) -> tuple[list[str], list[dict]]:
    """The axis keywords and the settings of the grid, first axis slowest.

    A grid of more than ``max_settings`` settings raises :class:`TooManySettings`
    before any setting is made (None: no limit)."""
    base = _base_setting(setup)
    keywords = []
    for name in axes:
        keyword = axis_of(name).keyword
        if keyword in keywords:
            raise ValueError(f"the axis {keyword} is given twice")
        keywords.append(keyword)
    # Counted before any axis is expanded: a range of 10¹⁰ values would fill the memory first.
    sizes = [units.value_count(values) for values in axes.values()]
    if max_settings is not None and math.prod(sizes) > max_settings:
        raise TooManySettings(sizes, max_settings)
    value_lists = [axis_values(name, values) for name, values in axes.items()]
    settings = []
    for combination in itertools.product(*value_lists):
        setting = dict(base)
        setting.update(zip(keywords, combination))
        settings.append(setting)
    return keywords, settings


# --- the computation of one chunk; runs here or on a cluster worker ----------------------------

def _batch_results(crystal, settings: list[dict], theories: tuple, points: int,
                   threads: int | None, plate: tuple, attenuation: dict) -> dict:
    """Through the library's batch entry: one call for the whole list and every theory, its threads in C++."""
    import pandas as pd  # only when a scan runs: it is slow to import
    from . import _core

    setups = np.array([[s[k] for k in _BATCH_ORDER] for s in settings], dtype=float).reshape(-1, 6)
    theory = "both" if len(theories) > 1 else theories[0]
    tt_plate, tolerance = plate
    plate_axes = {k: np.array([s[k] for s in settings], dtype=float) for k in PLATE_COLUMNS if k in settings[0]}
    blocks = _core.scan(crystal._core, setups, points=points, threads=threads or 0, theory=theory,
                        tolerance=tolerance, plate=tt_plate, **plate_axes, **attenuation)
    results = {}
    for name in theories:
        columns = blocks[name]
        del columns["ok"]
        results[name] = pd.DataFrame(columns)
        results[name].insert(0, "theory", name)
        results[name]["attenuation"] = attenuation["attenuation"]
    finished = None if not blocks["interrupted"] else np.asarray(blocks["finished"], dtype=bool)
    return results, finished


def compute_rows(crystal, settings: list[dict], theories: tuple, points: int, threads: int | None,
                 plate: tuple, attenuation: dict | None = None) -> pd.DataFrame:
    """The rows of some settings: for each setting, one row per theory, in that order.

    ``plate`` is the Takagi–Taupin (Plate or None, tolerance) pair, ``attenuation`` the
    compiled call's attenuation arguments (:func:`bendoscope.attenuation.attenuation_arguments`;
    None: photo). Ctrl-C raises ScanInterrupted with the rows of the settings finished by then."""
    import pandas as pd
    blocks = []
    attenuation = attenuation or {"attenuation": "photo"}
    by_theory, finished = _batch_results(crystal, settings, theories, points, threads, plate, attenuation)
    # Interrupted, the library's columns hold the finished rows alone.
    where = np.arange(len(settings)) if finished is None else np.flatnonzero(finished)
    kept = settings if finished is None else [settings[i] for i in where]
    for order, theory in enumerate(theories):
        results = by_theory[theory]
        columns = SETTING_COLUMNS + [k for k in PLATE_COLUMNS if k in settings[0]]
        block = pd.concat([pd.DataFrame(kept, columns=columns), results[RESULT_COLUMNS]], axis=1)
        block["_order"] = where * len(theories) + order
        blocks.append(block)
    if len(blocks) > 1:
        table = pd.concat(blocks, ignore_index=True).sort_values("_order", kind="stable").reset_index(drop=True)
    else:
        table = blocks[0]  # already in the grid's order
    table = table.drop(columns="_order")
    if finished is not None:
        raise ScanInterrupted(table, len(settings) * len(theories))
    return table


@lru_cache(maxsize=8)
def _crystal_from_content(digest: str, name: str, content: bytes):
    """A worker's crystal, loaded once per content."""
    from . import Crystal

    # The library reads a crystal from a file; once read, the file is no longer needed.
    folder = tempfile.mkdtemp(prefix="bendoscope-crystal-")
    path = os.path.join(folder, os.path.basename(name) or "crystal.dat")
    try:
        with open(path, "wb") as f:
            f.write(content)
        return Crystal(path)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _run_chunk(crystal_file: tuple, settings: list[dict], theories: tuple, points: int,
               threads: int | None, plate: tuple, attenuation: dict | None = None) -> pd.DataFrame:
    """A chunk on a cluster worker: the crystal travels as (digest, name, content), the
    attenuation as its name and table."""
    crystal = _crystal_from_content(*crystal_file)
    return compute_rows(crystal, settings, theories, points, threads, plate, attenuation)


# --- the public entry ---------------------------------------------------------------------------

def _theories(theory: str) -> tuple:
    if theory not in THEORIES + ("both",):
        raise ValueError(f"theory {theory!r}: use penning-polder, takagi-taupin or both")
    return THEORIES if theory == "both" else (theory,)


def _crystal_path(crystal) -> str | None:
    if isinstance(crystal, (str, os.PathLike)):
        return os.fspath(crystal)
    return getattr(crystal, "path", None)


def _chunks(items: list, size: int) -> list[list]:
    return [items[i:i + size] for i in range(0, len(items), size)]


def _show_progress(progress) -> bool:
    if progress is None:
        return sys.stderr.isatty()
    return bool(progress)


def _progress_bar(total: int, enabled: bool):
    from tqdm import tqdm

    # Shown only on a terminal and only once the scan has taken a second.
    return tqdm(total=total, unit="setting", file=sys.stderr, delay=1.0, disable=not enabled,
                leave=False, dynamic_ncols=True)


def _plate(plate, tolerance) -> tuple:
    """The Takagi–Taupin options, checked here so that a cluster scan fails before it is sent."""
    from . import _core

    tolerance = float(tolerance)
    if why := _core.tolerance_error(tolerance):
        raise ValueError(why)
    return plate, tolerance


def _check_plate(crystal, keywords: list, settings: list, plate, theories: tuple) -> None:
    """The plate, once, before anything is computed or sent: one its crystal file refuses would
    fail every Takagi–Taupin row. Its axes need those rows, and a turned axis a plate that can
    be turned (the library's checks, once per angle)."""
    if plate is not None and "takagi-taupin" in theories:
        from . import Crystal

        plate.check(crystal if isinstance(crystal, Crystal) else Crystal(_crystal_path(crystal)))
    given = [k for k in keywords if k in PLATE_COLUMNS]
    if not given:
        return
    if "takagi-taupin" not in theories:
        raise ValueError(f"the axis {given[0]} varies the Takagi–Taupin plate: scan with theory='takagi-taupin' "
                         "or 'both'")
    if "bending_axis_rotation_deg" in given:
        from . import Plate

        base = plate if plate is not None else Plate()
        for angle in sorted({s["bending_axis_rotation_deg"] for s in settings}):
            base.rotated(angle)


def _joined(parts: list):
    """The rows of some chunks as one table; the columns stay when there are none."""
    import pandas as pd
    if parts:
        return pd.concat(parts, ignore_index=True)
    kinds = {"theory": object, "attenuation": object, "warnings": object, "flags": object, "error": object, "radius_warning": bool,
             "not_closed": bool}
    columns = SETTING_COLUMNS + PLATE_COLUMNS + RESULT_COLUMNS
    return pd.DataFrame({c: pd.Series(dtype=kinds.get(c, float)) for c in columns})


def _local_rows(crystal, settings, theories, points, threads, plate, progress, attenuation) -> pd.DataFrame:
    if not _show_progress(progress) or len(settings) < 2:
        return compute_rows(crystal, settings, theories, points, threads, plate, attenuation)
    import pandas  # noqa: F401  before the bar's clock starts: its import alone can take most of a second
    # Chunks only to move the bar; each one still spreads over every thread.
    workers = threads or os.cpu_count() or 1
    size = max(workers * 16, math.ceil(len(settings) / 100))
    parts = []
    total = len(settings) * len(theories)
    try:
        with _progress_bar(len(settings), True) as bar:
            for chunk in _chunks(settings, size):
                parts.append(compute_rows(crystal, chunk, theories, points, threads, plate, attenuation))
                bar.update(len(chunk))
    except ScanInterrupted as e:
        # Stopped inside a chunk: its finished rows follow the chunks before it.
        raise ScanInterrupted(_joined(parts + [e.table]), total) from None
    except KeyboardInterrupt:
        # Stopped between chunks (or in the bar): every chunk so far is whole.
        raise ScanInterrupted(_joined(parts), total) from None
    return _joined(parts)


def _cluster_rows(client, crystal, settings, theories, points, plate, chunk_size, progress,
                  attenuation) -> pd.DataFrame:
    import pandas as pd
    path = _crystal_path(crystal)
    if path is None:
        raise ValueError("a scan on a cluster needs the crystal as a file name (or a Crystal that knows its path)")
    with open(path, "rb") as f:
        content = f.read()
    crystal_file = (hashlib.sha256(content).hexdigest(), os.path.basename(path), content)
    worker_threads = sum(client.nthreads().values()) or 1
    size = chunk_size or max(1, min(2000, math.ceil(len(settings) / (4 * worker_threads))))
    chunks = _chunks(settings, size)
    # One thread per task: a worker already runs as many tasks at once as it has threads.
    # A key of its own for each scan: scattering the same content again while the
    # cluster still releases the previous scan's copy can leave a task without it.
    [shared] = client.scatter([crystal_file], broadcast=True, hash=False)
    futures = [client.submit(_run_chunk, shared, chunk, theories, points, 1, plate, attenuation, pure=False)
               for chunk in chunks]
    sizes = {future.key: len(chunk) for future, chunk in zip(futures, chunks)}
    from distributed import as_completed

    total = len(settings) * len(theories)
    # Each chunk's rows are fetched as it ends: a worker lost later takes nothing finished with it.
    rows, failure = {}, None
    try:
        with _progress_bar(len(settings), _show_progress(progress)) as bar:
            for future, result in as_completed(futures, with_results=True, raise_errors=False):
                if future.status == "finished" and isinstance(result, pd.DataFrame):
                    rows[future.key] = result
                    bar.update(sizes[future.key])
                    continue
                # An error's result here is its (type, value, traceback); a cancelled chunk has none.
                failure = future.exception() if future.status == "error" else _cancelled()
                break
    except KeyboardInterrupt:
        client.cancel(futures)
        raise ScanInterrupted(_cluster_table(futures, rows), total) from None
    if failure is not None:
        client.cancel(futures)
        raise WorkersLost(_lost_reason(failure), len(rows), len(futures), _cluster_table(futures, rows),
                          total) from (None if _is_cancelled(failure) else failure)
    return _cluster_table(futures, rows)


def _cluster_table(futures, rows: dict):
    """The rows that came back, in the grid's order."""
    return _joined([rows[f.key] for f in futures if f.key in rows])


def _cancelled():
    import concurrent.futures

    return concurrent.futures.CancelledError()


def _is_cancelled(failure) -> bool:
    """A chunk the scheduler gave up: its worker, or the crystal data it needed, is gone."""
    import asyncio
    import concurrent.futures

    return isinstance(failure, (concurrent.futures.CancelledError, asyncio.CancelledError))


def _lost_reason(failure) -> str:
    if isinstance(failure, ImportError) and "bendoscope" in str(failure):
        return ("the workers cannot import bendoscope: start them with the Python that has the package "
                "(its environment's python -m distributed.cli.dask_worker; see docs/cluster.md)")
    if _is_cancelled(failure) or type(failure).__name__ == "KilledWorker":
        return "the cluster lost its workers (and the work they held) before the scan ended"
    return f"a chunk failed on the cluster: {type(failure).__name__}: {failure}"


class WorkersLost(RuntimeError):
    """A cluster scan that could not end: its workers were lost, or cannot run the package.
    ``reason`` says which; ``table`` holds the rows of the chunks that came back, in the grid's order."""

    def __init__(self, reason: str, done: int, chunks: int, table, total: int):
        super().__init__(f"{reason}; {done} of {chunks} chunks came back, their rows are in .table")
        self.reason, self.done, self.chunks = reason, done, chunks
        self.table = table
        self.total = total


def scan(crystal, setup=None, *, theory: str = DEFAULT_THEORY, points: int = 2001,
         plate=None, anticlastic: str | None = None, tolerance: float = TOLERANCE,
         attenuation: str = DEFAULT_ATTENUATION,
         threads: int | None = None, client=None, chunk_size: int | None = None,
         progress: bool | None = None, max_settings: int | None = MAX_SETTINGS, **axes) -> pd.DataFrame:
    """The summary of the total curve for every setting of a grid.

    Parameters
    ----------
    crystal : Crystal or path
        The crystal; a path is loaded once. A cluster scan sends the file's content to the workers.
    setup : Setup or dict, optional
        The setting that the axes vary; the program's defaults when left out.
    theory : {"takagi-taupin", "penning-polder", "both"}
        Takagi–Taupin by default; Penning–Polder is the program's theory.
    points : int
        Points of each curve's automatic range.
    plate : Plate, optional
        Takagi–Taupin: the plate as the crystal it is, as :func:`bendoscope.curve` takes it;
        None for the isotropic plate of each setting's Poisson ratio, free. The axes
        ``bending_axis_rotation_deg`` and ``sagittal_radius_m`` vary it.
    anticlastic : {"free", "suppressed"}, optional
        Deprecated alias of ``plate``: ``Plate(holding="free")`` or ``Plate(holding="held")``.
    tolerance : float
        Takagi–Taupin: the largest error allowed in a point's diffracted and transmitted
        fractions; a point that cannot be held to it is NaN and counted in ``nan_count``.
    attenuation : {"total", "photo"}
        The forward beam's attenuation in every row, as for :func:`bendoscope.curve`:
        ``"total"`` (xraylib's Compton and Rayleigh added; Debian's ``python3-xraylib``)
        or ``"photo"`` (photoabsorption alone, the program's).
    threads : int, optional
        Threads of a local scan; all cores when left out.
    client : dask.distributed.Client, optional
        Compute the grid on the client's cluster instead of here.
    chunk_size : int, optional
        Settings per cluster task; by default about four tasks per worker thread.
    progress : bool, optional
        A progress bar on standard error; by default when standard error is a terminal.
        It appears once the scan has run for a second.
    max_settings : int, optional
        A larger grid raises :class:`TooManySettings` before anything is computed; None: no limit.
    **axes
        One keyword per axis, in the order of the grid (see the module's help). A plate's axis
        needs the Takagi–Taupin theory (or both), and a turned axis a plate with its reflection
        and bending axis.

    Returns
    -------
    pandas.DataFrame
        One row per setting and theory: the six parameters (axes first), ``theory``, ``B``,
        ``BETA``, ``FRACT``, ``RMIN``, ``radius_warning``, the summary of the total (``peak``,
        ``peak_theta_urad``, ``fwhm_urad``, ``integrated_urad``, ``centroid_urad``,
        ``bandwidth_eV``, ``not_closed``, ``nan_count``; a Takagi–Taupin row's integral holds the
        tails beyond its range, as its curve's summary does), ``warnings``, ``flags``, ``error``
        (None when the setting worked), the band in photon energy at a fixed glancing angle
        (``fwhm_eV``, ``integrated_eV`` and ``relative_bandwidth`` = ΔE/E: ``fwhm_urad`` and
        ``integrated_urad`` mapped by Bragg's law's dispersion ΔE/E = Δθ / tan θB, which holds
        while the band is narrow; an energy curve, ``curve(..., energy_eV=)``, is the curve
        itself) and ``attenuation``; a plate's axis is a column too.
        ``table.attrs["axes"]`` names the axis columns, ``table.attrs["crystal_file"]`` the crystal's
        file, ``table.attrs["attenuation"]`` the attenuation; ``table.attrs["complete"]`` is True.

    Raises
    ------
    XraylibMissing
        ``attenuation="total"`` without xraylib's Python module.
    ScanInterrupted
        On Ctrl-C; its ``table`` holds the rows finished by then, ``attrs["complete"]`` False.
    WorkersLost
        When the cluster loses its workers or they cannot import the package; its ``table``
        holds the rows that came back.
    """
    theories = _theories(theory)
    plate = _plate(_plate_of(plate, anticlastic), tolerance)
    if int(points) < 2:
        raise ValueError("a curve needs at least two points")
    if threads is not None and int(threads) < 1:
        raise ValueError("threads must be at least 1")
    if chunk_size is not None and int(chunk_size) < 1:
        raise ValueError(f"chunk_size {chunk_size!r}: must be at least 1 (None: about four tasks per worker thread)")
    keywords, settings = scan_settings(setup, max_settings=max_settings, **axes)
    if isinstance(crystal, (str, os.PathLike)) and (client is None or attenuation != "photo"):
        from . import Crystal

        crystal = Crystal(os.fspath(crystal))  # a cluster scan's table is made here, from its atoms
    attenuation_args = attenuation_arguments(crystal, attenuation)
    _check_plate(crystal, keywords, settings, plate[0], theories)
    started = time.perf_counter()

    def finished(rows, complete: bool):
        table = _table(rows, keywords, theories, time.perf_counter() - started)
        from . import Plate
        from .files import plate_metadata

        tt_plate = plate[0] if plate[0] is not None else Plate()
        table.attrs["plate"], table.attrs["tolerance"] = repr(tt_plate), plate[1]
        table.attrs["anticlastic"] = "free" if tt_plate.holding == "free" else "suppressed"
        table.attrs.update(plate_metadata(tt_plate))  # what its file records, and its heat map names
        table.attrs["attenuation"] = attenuation
        table.attrs["complete"] = complete
        table.attrs["crystal_file"] = _crystal_path(crystal)
        return table

    try:
        if client is not None:
            rows = _cluster_rows(client, crystal, settings, theories, int(points), plate, chunk_size, progress,
                                 attenuation_args)
        else:
            rows = _local_rows(crystal, settings, theories, int(points), threads, plate, progress, attenuation_args)
    except ScanInterrupted as e:
        raise ScanInterrupted(finished(e.table, False), e.total) from None
    except WorkersLost as e:
        raise WorkersLost(e.reason, e.done, e.chunks, finished(e.table, False), e.total) from e.__cause__
    return finished(rows, True)


def _table(table: pd.DataFrame, keywords: list[str], theories: tuple, seconds: float) -> pd.DataFrame:
    columns = keywords + [k for k in SETTING_COLUMNS if k not in keywords] + RESULT_COLUMNS
    table = table[columns].copy()
    table["polarization"] = table["polarization"].astype(int).map(units.POLARIZATION_NAMES)
    for name in ("radius_warning", "not_closed"):
        table[name] = table[name].astype(bool)
    table["nan_count"] = table["nan_count"].astype(np.int64)
    table.attrs["axes"] = list(keywords)
    table.attrs["theories"] = list(theories)
    table.attrs["seconds"] = seconds
    return table
