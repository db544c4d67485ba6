"""A fit's result in a file, whole or not at all: HDF5 (every part) or CSV (the points, with the
parameters above them)."""
from __future__ import annotations

import math
import os

import numpy as np

from .safe_write import hdf5_image, write_whole


def _point_columns(result) -> dict:
    m = result.measurement
    columns = {m.axis: m.x}
    sigma = m.sigma
    for i, beam in enumerate(m.beams):
        columns[beam] = m.signal[i]
        if sigma is not None:
            columns[f"{beam}_error"] = sigma[i]
        columns[f"{beam}_model"] = result.model[i]
        columns[f"{beam}_residual"] = result.residuals[i]
    return columns


def save_fit(result, path) -> None:
    name = os.fspath(path)
    extension = os.path.splitext(name)[1].lower()
    if extension not in (".h5", ".hdf5", ".csv"):
        raise ValueError(f"{name}: the format follows the name: .h5 or .csv")
    columns = _point_columns(result)
    if extension == ".csv":
        lines = [f"# source: {result.measurement.source or ''}"]
        for key, value in result.values.items():
            error = result.errors.get(key)
            shown = "fixed" if error is None else repr(error)
            lines.append(f"# {key}: {value!r} ± {shown} {result.units[key]}".rstrip())
        lines.append(f"# reduced_chi2: {result.reduced_chi2!r}")
        lines.append(f"# dof: {result.dof}")
        lines.extend(f"# warning: {text}" for text in result.warnings)
        lines.append(",".join(columns))
        lines.extend(",".join(repr(float(v)) for v in row) for row in zip(*columns.values()))
        write_whole(name, ("\n".join(lines) + "\n").encode("utf-8"))
        return

    def build(f):
        f.attrs.update({"NX_class": "NXroot", "default": "entry"})
        entry = f.create_group("entry")
        entry.attrs.update({"NX_class": "NXentry", "default": "data"})
        entry.attrs["source"] = result.measurement.source or ""
        entry.attrs["reduced_chi2"] = result.reduced_chi2
        entry.attrs["chi2"] = result.chi2
        entry.attrs["dof"] = result.dof
        entry.attrs["converged"] = bool(result.converged)
        entry.attrs["warnings"] = np.array(list(result.warnings), dtype=object) if result.warnings else ""
        data = entry.create_group("data")
        beams = result.measurement.beams
        data.attrs.update({"NX_class": "NXdata", "signal": beams[0], "axes": result.measurement.axis})
        if len(beams) > 1:
            data.attrs["auxiliary_signals"] = np.array(list(beams[1:]), dtype=object)
        for key, values in columns.items():
            data.create_dataset(key, data=np.asarray(values, dtype=float))
        for beam in beams:
            if f"{beam}_error" in columns:
                data[f"{beam}_errors"] = data[f"{beam}_error"]
        curve = entry.create_group("curve")
        curve.attrs.update({"NX_class": "NXdata", "signal": beams[0], "axes": result.measurement.axis})
        for key, values in result.curve.items():
            curve.create_dataset(result.measurement.axis if key == "x" else key, data=values)
        parameters = entry.create_group("parameters")
        for key, value in result.values.items():
            d = parameters.create_dataset(key, data=float(value))
            d.attrs["units"] = result.units[key]
            error = result.errors.get(key)
            d.attrs["varied"] = error is not None
            d.attrs["error"] = math.nan if error is None else float(error)
        entry.create_dataset("correlation", data=result.correlation)
        entry["correlation"].attrs["names"] = np.array(list(result.names), dtype=object)

    write_whole(name, hdf5_image(build))
