"""The derived quantities of one setup of one crystal."""

from .setup_parameters import Setup


class Derived:
    """Everything the program's info file prints for one setup, and the
    scales of its curve, under the program's names.

    Among them: ``LAMBDA_A`` (wavelength, Å), ``TETAB`` (Bragg angle, rad),
    ``GAMMA0``, ``GAMMAH``, ``B``, ``MU`` (1/m), ``CHI0R``, ``CHI0I``,
    ``CHIH``, ``RMIN`` (m), ``BETA`` (1/m), ``FRACT``, ``F_H``, ``F_HBAR``,
    ``F_0``, ``PSI_H``, ``PSI_HBAR``, ``PSI_0``, ``REFRAC`` (complex),
    ``D_SPACING`` (cm), ``YSCALE`` (rad per unit of Y), ``DTHETA0`` (rad),
    ``incidence_angle_deg``, ``exit_angle_deg``; ``names`` lists them all.
    ``setup`` is the :class:`Setup` they come from and ``warnings`` the
    texts the program would have written and gone on.

    Examples
    --------
    >>> import bendoscope
    >>> d = bendoscope.derive(bendoscope.Crystal("examples/Si111.crystal"), bendoscope.Setup())
    >>> round(d.B, 4), d.RMIN < d.setup.radius_m
    (0.9429, True)
    >>> type(d.PSI_H).__name__
    'complex'
    """

    __slots__ = ("_core", "setup")

    def __init__(self, core, setup=None):
        self._core = core
        self.setup = Setup(**core.setup) if setup is None else setup

    @property
    def names(self):
        """The names of the quantities, in a fixed order."""
        return self._core.quantity_names

    @property
    def warnings(self):
        return tuple(self._core.warnings)

    def __getattr__(self, name):
        # Only reached for names that are not attributes of this class.
        if name in type(self).__slots__:
            raise AttributeError(name)
        if name in self._core.quantity_names:
            return getattr(self._core, name)
        raise AttributeError(f"'Derived' object has no attribute {name!r}")

    def __dir__(self):
        return sorted(set(super().__dir__()) | set(self._core.quantity_names))

    def as_dict(self):
        """The quantities by name (complex ones as Python complex)."""
        return {name: getattr(self._core, name) for name in self._core.quantity_names}

    def __repr__(self):
        return (f"Derived(TETAB={self.TETAB!r}, B={self.B!r}, RMIN={self.RMIN!r}, "
                f"BETA={self.BETA!r}, FRACT={self.FRACT!r}, setup={self.setup!r})")
