"""Scans that do not run to their end: Ctrl-C, a grid over the limit, a cluster that loses its workers.
Each keeps what was finished, in the grid's order, and says what is missing."""
import math
import os
import signal
import threading
import time

import distributed
import numpy as np
import pytest

import bendoscope
from bendoscope import scan_cluster, scan_rows, scans
from bendoscope.errors import ScanInterrupted
from study_support import EXAMPLE_CRYSTAL

BASE = bendoscope.Setup(photon_energy_eV=50000, radius_m=5, asymmetry_deg=60, thickness_mm=1)
# Takagi–Taupin settings for some seconds on two threads; two, so that a busy machine slows
# them about as much as the single setting that times them.
LONG = dict(theory="takagi-taupin", radius_m="20:100:3000", points=2001, threads=2)
# Ctrl-C to the end of the call; under the sanitizers every step is several times slower.
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")
STOP_S = 1.0 if SANITIZED else 0.2
# Settings' worth of time before the Ctrl-C: enough finished rows on a loaded machine,
# few enough to check them all again under the sanitizers.
SETTINGS_BEFORE_CTRL_C = 6 if SANITIZED else 20


@pytest.fixture(scope="module")
def crystal():
    return bendoscope.Crystal(str(EXAMPLE_CRYSTAL))


def one_setting_s(crystal):
    """How long the slowest setting of LONG (its smallest radius) takes on one thread of this build, now:
    timed the second time, after the first has imported what a scan needs."""
    for _ in range(2):
        start = time.perf_counter()
        bendoscope.scan(
            crystal, BASE, theory=LONG["theory"], points=LONG["points"], radius_m=[20.0], threads=1, progress=False
        )
    return time.perf_counter() - start


def interrupt_after(seconds):
    """Ctrl-C to this process after `seconds`; gives the moment it was sent."""
    sent = []

    def send():
        sent.append(time.perf_counter())
        os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(seconds, send)
    timer.start()
    return timer, sent


def assert_rows_are_the_scans(crystal, table, **kw):
    """Finished rows are whole: each is the row a complete scan of its setting gives."""
    assert len(table) > 0 and table["error"].isna().all() and np.isfinite(table["peak"]).all()
    assert list(table["radius_m"]) == sorted(table["radius_m"])  # the grid's order
    some = table.iloc[[0, len(table) // 2, -1]]
    direct = bendoscope.scan(crystal, BASE, radius_m=list(some["radius_m"]), progress=False, **kw)
    for column in ("peak", "fwhm_urad", "integrated_urad"):
        assert list(some[column]) == list(direct[column]), column


@pytest.mark.parametrize("progress", [False, True], ids=["one batch", "chunk by chunk"])
def test_ctrl_c_stops_a_scan_within_a_fifth_of_a_second_and_keeps_its_finished_rows(crystal, progress):
    # Long enough for a few settings on each thread even on a busy machine, far from the scan's end.
    timer, sent = interrupt_after(1.0 + SETTINGS_BEFORE_CTRL_C * one_setting_s(crystal))
    try:
        with pytest.raises(ScanInterrupted) as stopped:
            bendoscope.scan(crystal, BASE, progress=progress, **LONG)
        ended = time.perf_counter()
    finally:
        timer.cancel()
    assert ended - sent[0] < STOP_S
    table = stopped.value.table
    assert isinstance(stopped.value, KeyboardInterrupt) and stopped.value.total == 3000
    assert table.attrs["complete"] is False and table.attrs["axes"] == ["radius_m"]
    assert 0 < len(table) < 3000
    assert_rows_are_the_scans(crystal, table, theory="takagi-taupin", points=2001)


def test_ctrl_c_between_chunks_keeps_every_chunk_before_it(crystal, monkeypatch):
    # The interrupt arrives in Python, after the second chunk and before the third.
    calls, compute = [], scan_rows.compute_rows

    def third_is_interrupted(*args):
        calls.append(1)
        if len(calls) == 3:
            raise KeyboardInterrupt
        return compute(*args)

    monkeypatch.setattr(scan_rows, "compute_rows", third_is_interrupted)
    settings = 4 * 16 * 100
    with pytest.raises(ScanInterrupted) as stopped:
        bendoscope.scan(crystal, BASE, radius_m=f"1:100:{settings}", points=201, threads=4, progress=True)
    table = stopped.value.table
    assert len(table) == 2 * 4 * 16 and stopped.value.total == settings
    assert list(table["radius_m"]) == list(np.linspace(1, 100, settings)[: len(table)])
    assert_rows_are_the_scans(crystal, table, points=201)


@pytest.mark.parametrize(
    "axes, limit, refused",
    [
        (dict(radius_m="1:2:1000", asymmetry_deg="40:80:1000", thickness_mm="1:2:1000"), scans.MAX_SETTINGS, True),
        (dict(radius_m="1:2:3", asymmetry_deg="40,60"), 5, True),
        (dict(radius_m="1:2:3", asymmetry_deg="40,60"), 6, False),
        (dict(radius_m="1:2:3", asymmetry_deg="40,60"), None, False),
    ],
)
def test_a_grid_over_the_limit_is_refused_before_it_is_made(crystal, axes, limit, refused):
    start = time.perf_counter()
    if not refused:
        assert len(bendoscope.scan(crystal, BASE, points=51, max_settings=limit, **axes)) == 6
        return
    with pytest.raises(scans.TooManySettings) as e:
        bendoscope.scan(crystal, BASE, points=51, max_settings=limit, **axes)
    assert time.perf_counter() - start < 1.0  # not a billion settings made and then counted
    count = math.prod(int(v.split(":")[-1]) if ":" in v else len(v.split(",")) for v in axes.values())
    assert e.value.count == count and f"{count:,} settings" in str(e.value) and f"{limit:,}" in str(e.value)


def test_a_cluster_that_loses_its_workers_ends_with_a_message_and_the_rows_that_came_back(crystal, monkeypatch):
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster, distributed.Client(cluster) as client:
        client.wait_for_workers(2)
        pids = client.run(os.getpid)  # the cluster's own worker processes, started by this test
        bar = scan_cluster._progress_bar

        def killed_after_three_chunks(total, enabled):
            shown = bar(total, False)
            update, arrived = shown.update, []

            def arrive(n):
                arrived.append(n)
                if len(arrived) == 3:
                    for pid in pids.values():
                        os.kill(pid, signal.SIGKILL)
                return update(n)

            shown.update = arrive
            return shown

        monkeypatch.setattr(scan_cluster, "_progress_bar", killed_after_three_chunks)
        with pytest.raises(scans.WorkersLost) as lost:
            bendoscope.scan(str(EXAMPLE_CRYSTAL), BASE, client=client, chunk_size=2, **LONG)
    assert "lost its workers" in str(lost.value) and "their rows are in .table" in str(lost.value)
    table = lost.value.table
    assert table.attrs["complete"] is False and len(table) >= 6 and len(table) < 3000
    assert_rows_are_the_scans(crystal, table, theory="takagi-taupin", points=2001)
