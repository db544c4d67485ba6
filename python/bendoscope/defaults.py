"""Every default and every choice of a request, once: what ``curve()``, ``scan()``, the maps and the
tools take when a caller names none, and the choices they accept.

They are the library's own (``_core.defaults``), read once here for the Python layer.

>>> from bendoscope import defaults
>>> defaults.points, defaults.theory, defaults.attenuation, defaults.holding
(2001, 'takagi-taupin', 'total', 'free')
"""
from . import _core

_LIBRARY = _core.defaults
points = int(_LIBRARY.points)  # of a curve's automatic range
tolerance = float(_LIBRARY.tolerance)
theory = str(_LIBRARY.theory)
attenuation = str(_LIBRARY.attenuation)
holding = str(_LIBRARY.holding)
threads = int(_LIBRARY.threads)  # 0: every core
theories = tuple(_LIBRARY.theories)
attenuations = tuple(_LIBRARY.attenuations)
holdings = tuple(_LIBRARY.holdings)

# The deprecated name of the holding, as ``anticlastic=`` and ``--anticlastic`` take it.
anticlastic_names = tuple(_core.anticlastic_names)  # ("free", "suppressed")
# The theories a single curve is of ("both" asks for each of them).
single_theories = tuple(t for t in theories if t != "both")
