"""Shared fixtures: the shipped crystal, and runs of the program in a scratch folder."""

import os
import pathlib
import subprocess
import sys
import threading

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("BENDOSCOPE_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLE_CRYSTAL = SOURCE_DIR / "examples" / "Si111.crystal"

# The input file of a run, line by line after the crystal file name and the title.
INPUT_ORDER = (
    "photon_energy_eV",
    "geometry",
    "y_min",
    "y_max",
    "y_step",
    "polarization",
    "radius_m",
    "asymmetry_deg",
    "thickness_mm",
    "poisson_ratio",
)
EXAMPLE_INPUT = {
    "photon_energy_eV": "33169.0",
    "geometry": "2",
    "y_min": "-15.0",
    "y_max": "25.0",
    "y_step": "0.10000000149011612",
    "polarization": "1",
    "radius_m": "12.979999542236328",
    "asymmetry_deg": "63.779998779296875",
    "thickness_mm": "0.699999988079071",
    "poisson_ratio": "0.224",
}


def ticks_during(call):
    """How often another Python thread ran while `call()` did: with forced
    switching off, it can only run when the call lets the GIL go."""
    ticks = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            ticks.append(1)
            stop.wait(0.0002)  # gives the GIL back at once

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    worker = threading.Thread(target=tick)
    try:
        worker.start()
        while not ticks:
            stop.wait(0.001)
        before = len(ticks)
        call()
        return len(ticks) - before
    finally:
        stop.set()
        sys.setswitchinterval(interval)
        worker.join()


@pytest.fixture(scope="session")
def crystal():
    import bendoscope

    return bendoscope.Crystal(EXAMPLE_CRYSTAL)


@pytest.fixture
def run_program(tmp_path):
    """Runs the program in a fresh folder with the example input, changed by
    keyword (values as the input file's text); gives the folder, where
    console.txt holds what the program wrote on its output and error streams."""
    exe = os.environ.get("BENDOSCOPE_EXE")
    if not exe:
        pytest.skip("BENDOSCOPE_EXE names no program (the tests run from ctest)")

    def run(title="python test run", crystal_text=None, **changes):
        folder = tmp_path / f"run{len(list(tmp_path.iterdir()))}"
        folder.mkdir()
        (folder / "Si111.crystal").write_bytes(EXAMPLE_CRYSTAL.read_bytes() if crystal_text is None else crystal_text)
        values = {**EXAMPLE_INPUT, **changes}
        lines = ["Si111.crystal", title] + [values[name] for name in INPUT_ORDER]
        (folder / "bendoscope.inp").write_text("\n".join(lines) + "\n")
        with open(folder / "console.txt", "wb") as console:
            subprocess.run([exe], cwd=folder, stdout=console, stderr=subprocess.STDOUT, timeout=60)
        return folder

    return run
