"""A scan's rows computed here: the library's batch entry, in chunks behind a progress bar."""
from __future__ import annotations

from typing import TYPE_CHECKING

if TYPE_CHECKING:  # pandas is imported where a table is made
    import pandas as pd

import math
import os
import sys

import numpy as np

from .errors import ScanInterrupted
from .scan_grid import _BATCH_ORDER, PLATE_COLUMNS, RESULT_COLUMNS, SETTING_COLUMNS


def _batch_results(
    crystal, settings: list[dict], theories: tuple, points: int, threads: int | None, plate: tuple, attenuation: dict
) -> dict:
    """Through the library's batch entry: one call for the whole list and every theory, its threads in C++."""
    from . import _core

    setups = np.array([[s[k] for k in _BATCH_ORDER] for s in settings], dtype=float).reshape(-1, 6)
    theory = "both" if len(theories) > 1 else theories[0]
    tt_plate, tolerance = plate
    plate_axes = {k: np.array([s[k] for s in settings], dtype=float) for k in PLATE_COLUMNS if k in settings[0]}
    blocks = _core.scan(
        crystal._core,
        setups,
        points=points,
        threads=threads or 0,
        theory=theory,
        tolerance=tolerance,
        plate=tt_plate,
        **plate_axes,
        **attenuation,
    )
    finished = None if not blocks["interrupted"] else np.asarray(blocks["finished"], dtype=bool)
    return {name: blocks[name] for name in theories}, finished


def _interleaved(parts: list) -> np.ndarray:
    """Row k of part t at k * len(parts) + t: each setting's rows of every theory together."""
    if len(parts) == 1:
        return np.asarray(parts[0])
    first = np.asarray(parts[0])
    out = np.empty(len(first) * len(parts), dtype=first.dtype)
    for t, part in enumerate(parts):
        out[t :: len(parts)] = part
    return out


def _object_column(values) -> np.ndarray:
    out = np.empty(len(values), dtype=object)
    out[:] = values
    return out


def compute_rows(
    crystal,
    settings: list[dict],
    theories: tuple,
    points: int,
    threads: int | None,
    plate: tuple,
    attenuation: dict | None = None,
) -> pd.DataFrame:
    """The rows of some settings: for each setting, one row per theory, in that order.

    ``plate`` is the Takagi–Taupin (Plate or None, tolerance) pair, ``attenuation`` the
    compiled call's attenuation arguments (:func:`bendoscope.attenuation.attenuation_arguments`;
    None: photo). Ctrl-C raises ScanInterrupted with the rows of the settings finished by then."""
    import pandas as pd  # only when a scan runs: it is slow to import

    attenuation = attenuation or {"attenuation": "photo"}
    by_theory, finished = _batch_results(crystal, settings, theories, points, threads, plate, attenuation)
    # Interrupted, the library's columns hold the finished rows alone.
    kept = settings if finished is None else [settings[i] for i in np.flatnonzero(finished)]
    many = len(theories)
    # One frame made from whole columns: a frame per theory, joined, sorted and cut cost
    # some 5 ms of pandas on a scan of 30 rows.
    columns = {}
    for k in SETTING_COLUMNS + [k for k in PLATE_COLUMNS if k in settings[0]]:
        values = np.array([s[k] for s in kept], dtype=np.int64 if k == "polarization" else float)
        columns[k] = np.repeat(values, many) if many > 1 else values
    for k in RESULT_COLUMNS:
        if k == "theory":
            parts = [_object_column([name] * len(kept)) for name in theories]
        elif k == "attenuation":
            parts = [_object_column([attenuation["attenuation"]] * len(kept))] * many
        else:
            parts = [by_theory[name][k] for name in theories]
            if isinstance(parts[0], list):
                parts = [_object_column(p) for p in parts]
        columns[k] = _interleaved(parts)
    table = pd.DataFrame(columns, copy=False)
    if finished is not None:
        raise ScanInterrupted(table, len(settings) * len(theories))
    return table


def _chunks(items: list, size: int) -> list[list]:
    return [items[i : i + size] for i in range(0, len(items), size)]


def _show_progress(progress) -> bool:
    if progress is None:
        return sys.stderr.isatty()
    return bool(progress)


def _progress_bar(total: int, enabled: bool):
    from tqdm import tqdm

    # Shown only on a terminal and only once the scan has taken a second.
    return tqdm(
        total=total, unit="setting", file=sys.stderr, delay=1.0, disable=not enabled, leave=False, dynamic_ncols=True
    )


def _joined(parts: list):
    """The rows of some chunks as one table; the columns stay when there are none."""
    import pandas as pd

    if parts:
        return pd.concat(parts, ignore_index=True)
    kinds = {
        "theory": object,
        "attenuation": object,
        "warnings": object,
        "flags": object,
        "error": object,
        "geometry": object,
        "radius_warning": bool,
        "not_closed": bool,
    }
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
