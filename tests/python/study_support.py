"""Paths and small fixtures that the study-tool tests share."""
import os
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
# The program built by `make build`; a test that needs it fails when it is missing.
PROGRAM = Path(os.environ.get("BENDOSCOPE_EXE") or REPO / "build" / "release" / "src" / "run" / "bendoscope")
EXAMPLE_CRYSTAL = REPO / "examples" / "Si111.crystal"
