"""The figure of a fit: the data, the model and the residuals."""
from __future__ import annotations

import numpy as np

from .figure_layout import _save
from .safe_write import check_writable

_AXIS_LABELS = {"angle_deg": "angle [deg]", "theta_urad": "Δθ [µrad]", "energy_eV": "photon energy [eV]"}
_COLOURS = {"diffracted": "tab:blue", "transmitted": "tab:orange"}


def plot_fit(result, path, title=None) -> str:
    from matplotlib.figure import Figure

    check_writable(path)
    m = result.measurement
    fig = Figure(figsize=(8, 6), dpi=110, layout="constrained")
    top, bottom = fig.subplots(2, 1, sharex=True, gridspec_kw={"height_ratios": (3, 1)})
    sigma = m.sigma
    for i, beam in enumerate(m.beams):
        colour = _COLOURS[beam]
        if sigma is not None:
            top.errorbar(m.x, m.signal[i], yerr=sigma[i], fmt=".", ms=3, lw=0.6, color=colour, alpha=0.6, label=beam)
        else:
            top.plot(m.x, m.signal[i], ".", ms=3, color=colour, alpha=0.6, label=beam)
        top.plot(result.curve["x"], result.curve[beam], "-", color="k", lw=1.0)
        bottom.plot(m.x, result.residuals[i], ".", ms=3, color=colour)
    top.plot([], [], "-", color="k", lw=1.0, label="model")
    top.legend(loc="best", fontsize="small")
    top.set_ylabel("signal")
    bottom.axhline(0.0, color="k", lw=0.6)
    bottom.set_ylabel("residual / error" if sigma is not None else "residual")
    bottom.set_xlabel(_AXIS_LABELS[m.axis])
    shown = [
        f"{n} {result.values[n]:.5g} ± {result.errors[n]:.2g} {result.units[n]}".rstrip()
        for n in result.names
        if np.isfinite(result.errors[n])
    ]
    heading = title or (m.source or "fit")
    top.set_title(heading + "\n" + ", ".join(shown[:4]), fontsize="small")
    return _save(fig, path)
