"""The setting of a bent crystal in the beam, each value in the unit its name carries."""

import dataclasses

from . import _core
from .errors import SetupError

_POLARIZATION_NAMES = {"s": 1, "p": 2, "unpolarized": 3}
_DEFAULTS = _core.default_setup()


def _polarization_number(value):
    if isinstance(value, str):
        try:
            return _POLARIZATION_NAMES[value.lower()]
        except KeyError:
            raise SetupError(
                f"polarization {value!r}: use 1 or 's', 2 or 'p', 3 or 'unpolarized'") from None
    if isinstance(value, bool) or int(value) != value:
        raise SetupError(f"polarization {value!r}: use 1 or 's', 2 or 'p', 3 or 'unpolarized'")
    # Any other whole number goes to the model, which answers with the program's message.
    return int(value)


@dataclasses.dataclass(frozen=True)
class Setup:
    """One setting of the bent crystal.

    The defaults are the program's, so ``Setup()`` is its default run
    (Si 111 at 33.169 keV, R = 12.98 m, asymmetry 63.78 deg, 0.7 mm).

    Parameters
    ----------
    photon_energy_eV : float
        Photon energy, eV.
    polarization : int or str
        1 or ``"s"``, 2 or ``"p"``, 3 or ``"unpolarized"``; kept as the number.
    radius_m : float
        Radius of curvature, m; 0 stands for 1.0e6 m (a flat crystal).
    asymmetry_deg : float
        Asymmetry angle, degrees; 90 is the symmetric transmission case.
    thickness_mm : float
        Crystal thickness, mm; 0 stands for 1000 mm.
    poisson_ratio : float
        Poisson ratio of the crystal.

    Examples
    --------
    >>> s = Setup(photon_energy_eV=50000, radius_m=5, polarization="p")
    >>> s.polarization
    2
    >>> s.replace(radius_m=10).radius_m
    10.0
    """

    photon_energy_eV: float = _DEFAULTS["photon_energy_eV"]
    polarization: int = _DEFAULTS["polarization"]
    radius_m: float = _DEFAULTS["radius_m"]
    asymmetry_deg: float = _DEFAULTS["asymmetry_deg"]
    thickness_mm: float = _DEFAULTS["thickness_mm"]
    poisson_ratio: float = _DEFAULTS["poisson_ratio"]

    def __post_init__(self):
        object.__setattr__(self, "polarization", _polarization_number(self.polarization))
        for name in ("photon_energy_eV", "radius_m", "asymmetry_deg", "thickness_mm", "poisson_ratio"):
            object.__setattr__(self, name, float(getattr(self, name)))

    def replace(self, **changes):
        """A copy with the named values changed.

        >>> Setup().replace(photon_energy_eV=40000).photon_energy_eV
        40000.0
        """
        return dataclasses.replace(self, **changes)

    def as_dict(self):
        """The values by name.

        >>> sorted(Setup().as_dict())[:2]
        ['asymmetry_deg', 'photon_energy_eV']
        """
        return dataclasses.asdict(self)
