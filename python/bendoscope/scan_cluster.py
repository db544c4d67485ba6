"""A scan's rows computed on a dask cluster: chunks sent with the crystal file's content."""
from __future__ import annotations

from typing import TYPE_CHECKING

if TYPE_CHECKING:  # pandas is imported where a table is made
    import pandas as pd

import hashlib
import math
import os
import shutil
import tempfile
from functools import lru_cache

from .errors import ScanInterrupted
from .scan_rows import _chunks, _joined, _progress_bar, _show_progress, compute_rows


def _crystal_path(crystal) -> str | None:
    if isinstance(crystal, (str, os.PathLike)):
        return os.fspath(crystal)
    return getattr(crystal, "path", None)


@lru_cache(maxsize=8)
def _crystal_from_content(digest: str, name: str, content: bytes):
    """A worker's crystal, loaded once per content."""
    from .model import Crystal

    # The library reads a crystal from a file; once read, the file is no longer needed.
    folder = tempfile.mkdtemp(prefix="bendoscope-crystal-")
    path = os.path.join(folder, os.path.basename(name) or "crystal.dat")
    try:
        with open(path, "wb") as f:
            f.write(content)
        return Crystal(path)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _run_chunk(
    crystal_file: tuple,
    settings: list[dict],
    theories: tuple,
    points: int,
    threads: int | None,
    plate: tuple,
    attenuation: dict | None = None,
) -> pd.DataFrame:
    """A chunk on a cluster worker: the crystal travels as (digest, name, content), the
    attenuation as its name and table."""
    crystal = _crystal_from_content(*crystal_file)
    return compute_rows(crystal, settings, theories, points, threads, plate, attenuation)


def _cluster_rows(
    client, crystal, settings, theories, points, plate, chunk_size, progress, attenuation
) -> pd.DataFrame:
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
    futures = [
        client.submit(_run_chunk, shared, chunk, theories, points, 1, plate, attenuation, pure=False)
        for chunk in chunks
    ]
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
        raise WorkersLost(_lost_reason(failure), len(rows), len(futures), _cluster_table(futures, rows), total) from (
            None if _is_cancelled(failure) else failure
        )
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
        return (
            "the workers cannot import bendoscope: start them with the Python that has the package "
            "(its environment's python -m distributed.cli.dask_worker; see docs/cluster.md)"
        )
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
