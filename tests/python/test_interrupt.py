"""Ctrl-C during a long compiled call: a child interpreter on a long curve gets
SIGINT and raises KeyboardInterrupt soon after, not when the call would have
ended. The delay is measured from the signal on the shared monotonic clock."""

import os
import signal
import subprocess
import sys
import time

import pytest

from conftest import EXAMPLE_CRYSTAL

# The library stops within one 20 ms poll and one chunk of points; the bound
# leaves room for a loaded machine and still catches a call that runs to its end
# (each of these takes several seconds uninterrupted).
BOUND_S = 1.0

CHILD = r"""
import sys, time
import numpy as np
import bendoscope
crystal = bendoscope.Crystal(sys.argv[1])
kind = sys.argv[2]
if kind == "penning-polder":
    request = dict(points=15_000_000, theory="penning-polder")
elif kind == "takagi-taupin-range":
    request = dict(theory="takagi-taupin", points=2001)
else:
    request = dict(theory="takagi-taupin", theta_urad=np.linspace(-80.0, 110.0, 100_000),
                   threads=int(sys.argv[3]))
setup = bendoscope.Setup(thickness_mm=float(sys.argv[4]))
if kind == "takagi-taupin":
    # 4 degrees: the incident beam a degree from grazing, where each angle walks most of
    # the depth by itself (some 2.5 ms an angle on one thread)
    setup = bendoscope.Setup(thickness_mm=float(sys.argv[4]), asymmetry_deg=4.0)
print("ready", flush=True)
started = time.monotonic()
try:
    bendoscope.curve(crystal, setup, **request)
except KeyboardInterrupt:
    print(f"interrupted {time.monotonic():.6f} {time.monotonic() - started:.3f}", flush=True)
    sys.exit(0)
print(f"finished {time.monotonic() - started:.3f}", flush=True)
"""


def delay_of_interrupt(argv, after_s):
    """Seconds from SIGINT to the child's KeyboardInterrupt, the child started with ``argv`` after
    ``python -c`` and interrupted ``after_s`` after it says it is ready."""
    child = subprocess.Popen([sys.executable, "-c", *argv], stdout=subprocess.PIPE, text=True, env=os.environ)
    try:
        assert child.stdout.readline() == "ready\n"
        time.sleep(after_s)
        sent = time.monotonic()
        child.send_signal(signal.SIGINT)
        line = child.stdout.readline().split()
        assert child.wait(timeout=120) == 0
    finally:
        child.kill()
        child.wait()
    assert line[0] == "interrupted", f"the call ran to its end ({line[1]} s) before Ctrl-C was seen"
    return float(line[1]) - sent


def interrupt_delay(kind, threads=1, thickness_mm=5.0, after_s=0.5):
    return delay_of_interrupt([CHILD, str(EXAMPLE_CRYSTAL), kind, str(threads), str(thickness_mm)], after_s)


@pytest.mark.parametrize("kind, threads", [("penning-polder", 1), ("takagi-taupin", 1), ("takagi-taupin", 0)])
def test_ctrl_c_stops_a_long_curve_at_once(kind, threads):
    delay = interrupt_delay(kind, threads)
    assert 0.0 <= delay < BOUND_S, f"KeyboardInterrupt {delay:.3f} s after SIGINT"


# Calls without a chunk of points to wait for: a map's look-ups (some ten ns a ray, 1.2–1.7 s
# for 10^8 before they were cut into chunks), its amplitudes (0.5–0.8 s for 10^7), and a scan
# of 190,000 Penning–Polder settings, whose answer waited for the columns of every row (0.3–0.46 s
# 0.8 s in; now some 0.15 s, the table of the rows finished by then included: the scan's bound
# leaves it room on a loaded machine).
QUICK_BOUND_S = {"look-up": 0.2, "amplitudes": 0.2, "scan": 0.25, "map to a tolerance": 0.2, "energy": 0.2}
# Under the sanitizers the compiled code, and the allocation of the rays' results, run several
# times slower.
SLOWER = 5.0 if "asan" in os.environ.get("LD_PRELOAD", "") else 1.0

QUICK_CHILD = r"""
import sys, time
import numpy as np
import bendoscope
crystal = bendoscope.Crystal(sys.argv[1])
kind = sys.argv[2]
setup = bendoscope.Setup(photon_energy_eV=50000, radius_m=10, asymmetry_deg=60, thickness_mm=1)
if kind == "map to a tolerance":  # grids refined for seconds, rows and probes alike
    call = lambda: bendoscope.ReflectivityMap(crystal, setup, theta_urad=(-60, 160), energy_eV=(49950, 50050),
                                              interpolation_tolerance=1e-6)
elif kind == "energy":
    # 2 million energies across the example's band, some 5 s on one thread through its tables
    call = lambda: bendoscope.curve(crystal, bendoscope.Setup(), energy_eV=np.linspace(33120, 33230, 2_000_000),
                                    theory="takagi-taupin", threads=1)
elif kind == "scan":
    call = lambda: bendoscope.scan(crystal, bendoscope.Setup(), theory="penning-polder", attenuation="photo",
                                   progress=False, radius_m=np.linspace(1, 50, 1000),
                                   asymmetry_deg=np.linspace(60, 80, 190))
else:
    m = bendoscope.ReflectivityMap(crystal, setup, theta_urad=np.linspace(-60, 160, 221),
                                   energy_eV=np.linspace(49950, 50050, 11), attenuation="photo")
    n = 10**8 if kind == "look-up" else 10**7
    g, e = np.full(n, m.bragg_angle_rad[5] + 50e-6), np.full(n, 50000.0)
    call = (lambda: m(g, e)) if kind == "look-up" else (lambda: m.amplitudes(g, e))
print("ready", flush=True)
started = time.monotonic()
try:
    call()
except (KeyboardInterrupt, bendoscope.errors.ScanInterrupted):
    print(f"interrupted {time.monotonic():.6f} {time.monotonic() - started:.3f}", flush=True)
    sys.exit(0)
print(f"finished {time.monotonic() - started:.3f}", flush=True)
"""


@pytest.mark.parametrize(
    "kind, after_s",
    [("look-up", 0.1), ("amplitudes", 0.1), ("scan", 0.8), ("map to a tolerance", 0.8), ("energy", 1.5)],
)
def test_ctrl_c_stops_a_look_up_or_a_scan_within_a_fifth_of_a_second(kind, after_s):
    delay = delay_of_interrupt([QUICK_CHILD, str(EXAMPLE_CRYSTAL), kind], after_s)
    assert 0.0 <= delay < QUICK_BOUND_S[kind] * SLOWER, f"KeyboardInterrupt {delay:.3f} s after SIGINT"
