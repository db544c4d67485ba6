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
an inconsistent geometry, a Bragg case asked of the Penning–Polder theory,
which is of Laue plates) is a row whose ``error`` column holds the message;
on the other rows ``error`` is missing (None). The ``geometry`` column names
each setting's case, ``"Laue"`` or ``"Bragg"``: an axis of ``asymmetry_deg``
may run from one to the other, and the settings between them where no curve
is defined (a beam along the surface) are rows that carry the reason. A Penning–Polder row's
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

from typing import TYPE_CHECKING

if TYPE_CHECKING:  # pandas is imported where a table is made
    import pandas as pd

import os
import time

import numpy as np

from . import defaults, units
from .attenuation import attenuation_arguments
from .curve_request import _plate_of
from .errors import ScanInterrupted

# The grid's, the rows' and the cluster's names, as they were here.
from .scan_cluster import WorkersLost, _cluster_rows, _crystal_path, _run_chunk  # noqa: F401
from .scan_grid import (
    AXES,
    DERIVED_COLUMNS,
    ENERGY_COLUMNS,
    MAX_SETTINGS,
    PLATE_COLUMNS,
    RESULT_COLUMNS,  # noqa: F401
    SETTING_COLUMNS,
    SUMMARY_COLUMNS,
    _BATCH_ORDER,
    Axis,
    TooManySettings,
    axis_of,
    axis_values,
    scan_settings,
)
from .scan_rows import _local_rows, _progress_bar, compute_rows  # noqa: F401

# The names the defaults had here.
DEFAULT_THEORY, TOLERANCE, DEFAULT_ATTENUATION = defaults.theory, defaults.tolerance, defaults.attenuation

__all__ = [
    "AXES",
    "MAX_SETTINGS",
    "SUMMARY_COLUMNS",
    "THEORIES",
    "ScanInterrupted",
    "TooManySettings",
    "WorkersLost",
    "scan",
    "scan_settings",
]

# The theories a scan's rows are of; "both" asks for each.
THEORIES = defaults.single_theories


def _theories(theory: str) -> tuple:
    if theory not in THEORIES + ("both",):
        raise ValueError(f"theory {theory!r}: use penning-polder, takagi-taupin or both")
    return THEORIES if theory == "both" else (theory,)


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
        from .model import Crystal

        plate.check(crystal if isinstance(crystal, Crystal) else Crystal(_crystal_path(crystal)))
    given = [k for k in keywords if k in PLATE_COLUMNS]
    if not given:
        return
    if "takagi-taupin" not in theories:
        raise ValueError(
            f"the axis {given[0]} varies the Takagi–Taupin plate: scan with theory='takagi-taupin' " "or 'both'"
        )
    if "bending_axis_rotation_deg" in given:
        from .model import Plate

        base = plate if plate is not None else Plate()
        for angle in sorted({s["bending_axis_rotation_deg"] for s in settings}):
            base.rotated(angle)


def scan(
    crystal,
    setup=None,
    *,
    theory: str = defaults.theory,
    points: int = defaults.points,
    plate=None,
    anticlastic: str | None = None,
    tolerance: float = defaults.tolerance,
    attenuation: str = defaults.attenuation,
    threads: int | None = None,
    client=None,
    chunk_size: int | None = None,
    progress: bool | None = None,
    max_settings: int | None = MAX_SETTINGS,
    **axes,
) -> pd.DataFrame:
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
        itself), ``geometry`` (``"Laue"`` or ``"Bragg"``, as the setup is at its Bragg angle;
        None where it is neither, which ``error`` then says) and ``attenuation``; a plate's axis
        is a column too.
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
        from .model import Crystal

        crystal = Crystal(os.fspath(crystal))  # a cluster scan's table is made here, from its atoms
    attenuation_args = attenuation_arguments(crystal, attenuation)
    _check_plate(crystal, keywords, settings, plate[0], theories)
    started = time.perf_counter()

    def finished(rows, complete: bool):
        table = _table(rows, keywords, theories, time.perf_counter() - started)
        from .model import Plate
        from .setting_texts import plate_metadata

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
            rows = _cluster_rows(
                client, crystal, settings, theories, int(points), plate, chunk_size, progress, attenuation_args
            )
        else:
            rows = _local_rows(crystal, settings, theories, int(points), threads, plate, progress, attenuation_args)
    except ScanInterrupted as e:
        raise ScanInterrupted(finished(e.table, False), e.total) from None
    except WorkersLost as e:
        raise WorkersLost(e.reason, e.done, e.chunks, finished(e.table, False), e.total) from e.__cause__
    return finished(rows, True)


def _table(table: pd.DataFrame, keywords: list[str], theories: tuple, seconds: float) -> pd.DataFrame:
    import pandas as pd

    columns = keywords + [k for k in SETTING_COLUMNS if k not in keywords] + RESULT_COLUMNS
    # Remade from whole columns, which pandas does at a fraction of the cost of a selection
    # and a conversion per column.
    data = {k: table[k].to_numpy() for k in columns}
    names = np.array([None] + [units.POLARIZATION_NAMES[p] for p in (1, 2, 3)], dtype=object)
    data["polarization"] = names[data["polarization"].astype(int)]
    for name in ("radius_warning", "not_closed"):
        data[name] = data[name].astype(bool)
    data["nan_count"] = data["nan_count"].astype(np.int64)
    out = pd.DataFrame(data, index=table.index, copy=False)
    out.attrs["axes"] = list(keywords)
    out.attrs["theories"] = list(theories)
    out.attrs["seconds"] = seconds
    return out
