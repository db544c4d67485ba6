"""The package by job: no module imports itself through others, the former modules keep every name
they had, and the curve types stand on one base under their old name too."""
import ast
import importlib
from pathlib import Path

import numpy as np
import pytest

import bendoscope

PACKAGE = Path(bendoscope.__file__).parent


def import_graph() -> dict:
    """Each module of the package and the package modules it imports, at its top or in a function."""
    modules = {"bendoscope._core": None}  # the compiled module imports none of the package
    for path in PACKAGE.rglob("*.py"):
        parts = path.relative_to(PACKAGE).with_suffix("").parts
        modules[".".join(("bendoscope",) + tuple(p for p in parts if p != "__init__"))] = path
    graph = {}
    for name, path in modules.items():
        graph[name] = set()
        if path is None:
            continue
        package = name if path.name == "__init__.py" else name.rsplit(".", 1)[0]
        for node in ast.walk(ast.parse(path.read_text())):
            if isinstance(node, ast.ImportFrom) and node.level:
                base = package.rsplit(".", node.level - 1)[0] if node.level > 1 else package
                target = f"{base}.{node.module}" if node.module else base
                for alias in node.names:
                    graph[name].add(f"{target}.{alias.name}" if f"{target}.{alias.name}" in modules else target)
            elif isinstance(node, ast.Import):
                graph[name].update(a.name for a in node.names if a.name in modules)
        graph[name] &= set(modules) - {name}
    return graph


def cycle_of(graph: dict):
    """One cycle of the graph as a list of modules, or None."""
    state = {}

    def visit(node, path):
        state[node] = "open"
        for nxt in sorted(graph[node]):
            if state.get(nxt) == "open":
                return path[path.index(nxt) :] + [nxt]
            if nxt not in state and (found := visit(nxt, path + [nxt])):
                return found
        state[node] = "done"
        return None

    for start in sorted(graph):
        if start not in state and (found := visit(start, [start])):
            return found
    return None


def test_no_module_of_the_package_imports_itself_through_others():
    graph = import_graph()
    assert len(graph) > 20 and "bendoscope.angle_curves" in graph["bendoscope.curve_request"]
    assert cycle_of(graph) is None, " -> ".join(cycle_of(graph))
    assert cycle_of({"a": {"b"}, "b": {"c"}, "c": {"a"}}) == ["a", "b", "c", "a"]  # the check finds one


# Every public name the modules had before the package was parted by job.
FORMER_NAMES = {
    "curves": "ANTICLASTIC ArrayLike BothCurves BothSummaries COMPONENTS Crystal Curve DEFAULT_ATTENUATION "
    "DEFAULT_THEORY Derived EnergyCurve EnergySummary FILE_COLUMNS POLARIZATIONS PenningPolderWarning Plate "
    "PolarizedCurves PolarizedSummaries Setup Summary TAKAGI_TAUPIN_AMPLITUDES TAKAGI_TAUPIN_COLUMNS "
    "TAKAGI_TAUPIN_INTENSITIES THEORIES THEORY_NAMES TOLERANCE TakagiTaupinCurve TakagiTaupinOptions "
    "attenuation_arguments curve",
    "files": "AMPLITUDE_COLUMNS AMPLITUDE_NOTE COLUMNS CURVE_FILE_LIMIT_BYTES Curve CurveFileError DEFAULTS "
    "ENERGY_COLUMNS FILE_COLUMNS InputFile InputFileError StoredCurve THEORY_NAMES check_writable "
    "curve_metadata e13_6 format_row hdf5_image load parse_input_text plate_metadata plate_note plate_text "
    "read_curve_file read_curves read_input_file remove_stale_temporaries save_curve setting_text "
    "write_curve_file write_scan_h5 write_whole",
    "plotting": "CUT_SHARE FIGURE_DPI FIGURE_SIZE FLAG_LABELS FORMATS HEADROOM SUMMARY_LABELS THEORY_COLOURS "
    "THEORY_LABELS UNSEEN_SHARE best_rows contour_of crystal_label curve_figure curve_file_figure cut_note "
    "energy_curve_figure energy_summary_lines plot_curve_file plot_curves plot_scan scan_figure "
    "summary_lines summary_value window_of",
    "scans": "AXES Axis DEFAULT_ATTENUATION DEFAULT_THEORY DERIVED_COLUMNS ENERGY_COLUMNS MAX_SETTINGS PLATE_COLUMNS "
    "RESULT_COLUMNS SETTING_COLUMNS SUMMARY_COLUMNS ScanInterrupted THEORIES TOLERANCE TooManySettings "
    "WorkersLost attenuation_arguments axis_of axis_values compute_rows scan scan_settings units",
}


@pytest.mark.parametrize("module", sorted(FORMER_NAMES))
def test_the_former_modules_keep_every_public_name(module):
    found = importlib.import_module(f"bendoscope.{module}")
    assert [n for n in FORMER_NAMES[module].split() if not hasattr(found, n)] == []


def test_both_theories_curves_stand_beside_each_other_on_one_base(crystal):
    pp, tt = bendoscope.curve(crystal, bendoscope.Setup(), points=11, theory="both")
    assert isinstance(pp, bendoscope.AngleCurve) and isinstance(tt, bendoscope.AngleCurve)
    assert not isinstance(tt, bendoscope.PenningPolderCurve) and not isinstance(pp, bendoscope.TakagiTaupinCurve)
    assert bendoscope.Curve is bendoscope.AngleCurve and isinstance(tt, bendoscope.Curve)
    # Made through the old name, a curve is the program's.
    made = bendoscope.Curve({name: np.arange(3.0) for name in bendoscope.Curve.FILE_COLUMNS})
    assert type(made) is bendoscope.PenningPolderCurve and list(made.total) == [0.0, 4.0, 8.0]
    assert not hasattr(tt, "reflectivity") and len(pp) == len(tt) == 11
