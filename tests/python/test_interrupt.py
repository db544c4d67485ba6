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

# The library stops within one 50 ms poll and one chunk of points; the bound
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


def interrupt_delay(kind, threads=1, thickness_mm=5.0, after_s=0.5):
    child = subprocess.Popen([sys.executable, "-c", CHILD, str(EXAMPLE_CRYSTAL), kind, str(threads),
                              str(thickness_mm)], stdout=subprocess.PIPE, text=True, env=os.environ)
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


@pytest.mark.parametrize("kind, threads", [("penning-polder", 1), ("takagi-taupin", 1), ("takagi-taupin", 0)])
def test_ctrl_c_stops_a_long_curve_at_once(kind, threads):
    delay = interrupt_delay(kind, threads)
    assert 0.0 <= delay < BOUND_S, f"KeyboardInterrupt {delay:.3f} s after SIGINT"
