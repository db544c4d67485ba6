"""A reflectivity curve: its columns as numpy arrays, and its summary."""

import numpy as np

from . import _core
from .summary import Summary

# The program's columns, in the order of its curve file.
FILE_COLUMNS = ("theta_inc_mrad", "theta_ref_mrad", "theta_inc_deg", "y", "c4", "c3", "c2", "reflectivity")
COMPONENTS = ("reflectivity", "c2", "c3", "c4")


class Curve:
    """The reflectivity curve of one setup, one numpy array per column.

    The four components follow the model's two wavefield branches from the
    entrance to the exit surface; the fraction of new wavefields (FRACT)
    splits each branch into the share kept on it and the share passed to
    new wavefields:

    - ``reflectivity``: minus branch, kept share (the diffracted beam of an
      unbent crystal; the program's "Reflectivity" column);
    - ``c2``: minus branch, new-wavefield share;
    - ``c4``: plus branch, kept share;
    - ``c3``: plus branch, new-wavefield share;
    - ``total`` = reflectivity + c2 + c3 + c4: the whole diffracted intensity
      of the bent crystal.

    Axes: ``y`` is the model's deviation parameter; ``theta_inc_mrad`` the
    incident angular deviation (a larger Y is a smaller angle),
    ``theta_urad`` the same in µrad, ``theta_ref_mrad`` the reflected
    deviation and ``theta_inc_deg`` the incident one in degrees.

    Attributes
    ----------
    theory : str
        ``"penning-polder"``.
    derived : Derived or None
        The derived quantities of the setup; None for a curve read from a file.
    title : str or None
        The run title of a curve read from a file.

    Examples
    --------
    >>> import bendoscope
    >>> c = bendoscope.curve(bendoscope.Crystal("examples/Si111.crystal"), bendoscope.Setup(), points=101)
    >>> len(c), c.total.shape
    (101, (101,))
    >>> bool(np.allclose(c.total, c.reflectivity + c.c2 + c.c3 + c.c4))
    True
    """

    FILE_COLUMNS = FILE_COLUMNS

    def __init__(self, columns, theory="penning-polder", derived=None, title=None):
        self.theory = theory
        self.derived = derived
        self.title = title
        for name in FILE_COLUMNS:
            setattr(self, name, columns[name])
        self.theta_urad = columns["theta_urad"] if "theta_urad" in columns else self.theta_inc_mrad * 1000.0
        if "total" in columns:
            self.total = columns["total"]
        else:
            self.total = _core.total(self.reflectivity, self.c2, self.c3, self.c4)

    @property
    def columns(self):
        """Names of the columns, total and theta_urad included."""
        return FILE_COLUMNS + ("theta_urad", "total")

    def __len__(self):
        return len(self.y)

    def as_dict(self):
        """The columns by name."""
        return {name: getattr(self, name) for name in self.columns}

    def summary(self, column="total"):
        """Peak, FWHM, integrated reflectivity, centroid and bandwidth of one
        column against ``theta_urad``.

        >>> import bendoscope
        >>> c = bendoscope.curve(bendoscope.Crystal("examples/Si111.crystal"), bendoscope.Setup())
        >>> s = c.summary()
        >>> s.not_closed, s.fwhm_urad > 0
        (False, True)
        """
        if column not in self.columns or column.startswith("theta") or column == "y":
            raise ValueError(f"no intensity column {column!r}: use one of total, " + ", ".join(COMPONENTS))
        core = self.derived._core if self.derived is not None else None
        return Summary._from_core(column, _core.summarize(self.theta_urad, getattr(self, column), core))

    def __repr__(self):
        span = (f", theta_urad {self.theta_urad[0]:.6g} .. {self.theta_urad[-1]:.6g}" if len(self) else "")
        return f"<Curve {self.theory}, {len(self)} points{span}>"
