"""Measurements made with the package's own curves: known values and noise, to check a fit or to
plan a measurement."""
from __future__ import annotations

import math
from typing import Optional

import numpy as np

from .measurement_model import Instrument, MeasurementModel, dispersion, instrument_width
from .measurements import Measurement


def synthetic_measurement(
    crystal,
    setup,
    angle_deg=None,
    theta_urad=None,
    energy_eV=None,
    beam: str = "diffracted",
    instrument: Optional[Instrument] = None,
    plate=None,
    offset: float = 0.0,
    scale: float = 1.0,
    background: float = 0.0,
    transmitted_scale: float = 1.0,
    noise: float = 0.01,
    seed: Optional[int] = 0,
    attenuation: Optional[str] = None,
) -> Measurement:
    """The model of a measurement at the given positions, with Gaussian noise of rms ``noise`` times
    each beam's peak (its errors), drawn with ``seed``: what the fit should recover. With beam
    ``"both"`` the transmitted beam takes ``transmitted_scale`` (as :func:`bendoscope.fit`).

    >>> import bendoscope
    >>> m = synthetic_measurement(bendoscope.Crystal("examples/Si111.crystal"), bendoscope.Setup(),
    ...                           theta_urad=np.linspace(-50, 50, 21), noise=0.0)
    >>> len(m), bool(m.values.max() > 0.1)
    (21, True)
    """
    if not (math.isfinite(noise) and noise >= 0):
        raise ValueError(f"noise {noise!r}: a finite share of the peak, 0 or more")
    positions = {"angle_deg": angle_deg, "theta_urad": theta_urad, "energy_eV": energy_eV}
    given = {k: v for k, v in positions.items() if v is not None}
    rows = 2 if beam == "both" else 1
    count = len(np.asarray(next(iter(given.values())), dtype=float)) if len(given) == 1 else 0
    blank = Measurement(values=np.zeros((rows, count)) if rows == 2 else np.zeros(count), beam=beam, **given)
    instrument = instrument or Instrument()
    energy_scan = blank.axis == "energy_eV"
    reach = (
        float(np.max(np.abs(instrument.profile[0])))
        if instrument.profile is not None
        else 8.5
        * instrument_width(energy_scan, dispersion(crystal, setup), instrument.divergence_urad, instrument.bandwidth_eV)
    )
    # On a grid four times finer than a fit's: the measurement stands for the curve itself.
    arguments = (blank, crystal, setup, plate, instrument, attenuation)
    step = MeasurementModel(*arguments, margin=reach, offset=offset).grid_step
    model = MeasurementModel(*arguments, grid_step=step / 4, margin=reach, offset=offset)
    made = model.curve(setup, plate, offset, threads=None)
    levels = [(scale, background), (transmitted_scale, background)][:rows]
    clean = model.predict(made, instrument.divergence_urad, instrument.bandwidth_eV, levels)
    generator = np.random.default_rng(seed)
    values, errors = [], []
    for row in clean:
        sigma = noise * float(np.max(np.abs(row)))
        values.append(row + (generator.normal(0.0, sigma, row.shape) if sigma > 0 else 0.0))
        errors.append(np.full(row.shape, sigma))
    order_x = blank.x
    return Measurement(
        values=values[0] if rows == 1 else np.vstack(values),
        errors=None if noise == 0 else (errors[0] if rows == 1 else np.vstack(errors)),
        beam=beam,
        source="synthetic",
        **{blank.axis: order_x},
    )
