"""The exceptions of the package.

Every failure that would have ended a run of the program is raised as one of
these, carrying the program's own message text; the interpreter goes on.
"""


class Error(Exception):
    """Base of every exception the package raises.

    ``message`` holds the text, exactly as the program writes it (a message
    of several console lines keeps them, parted by newlines).

    Examples
    --------
    >>> import bendoscope
    >>> try:
    ...     bendoscope.Crystal("no-such.crystal")
    ... except bendoscope.Error as e:
    ...     print(e.message)
    CRYSTAL_FH: Error opening file: no-such.crystal
    """

    def __init__(self, message):
        super().__init__(message)
        self.message = message


class CrystalFileError(Error):
    """A crystal data file that cannot be opened or read, is cut short or
    breaks a limit of the reader."""


class SetupError(Error, ValueError):
    """A setup that does not suit the crystal: a photon energy outside the
    file's energy range, an inconsistent asymmetry, a wrong polarization."""


class CurveFileError(Error):
    """A curve file that holds no curve: an aborted or empty run's file, or
    one that is not a curve file at all. ``path`` names the file."""

    def __init__(self, message, path=None):
        super().__init__(message)
        self.path = path


class XraylibMissing(Error, ImportError):
    """``attenuation="total"`` without xraylib's Python module, which gives its
    cross sections (Debian's ``python3-xraylib``)."""


class PenningPolderWarning(UserWarning):
    """A Penning–Polder curve that is not to be trusted here: its summary's
    ``flags`` hold the id and the reason of each, and :func:`bendoscope.curve`
    warns once per flag."""


class InputFileError(Error, ValueError):
    """An input file the program would refuse; the text names the file and line."""

    def __init__(self, message: str, path: str = "", line: int = 0):
        where = f"{path}, line {line}: " if path and line else (f"{path}: " if path else "")
        super().__init__(where + message)
        self.message = message  # the program's text alone
        self.path = path
        self.line = line


class ScanInterrupted(KeyboardInterrupt):
    """Ctrl-C stopped a scan. ``table`` holds the rows finished by then, in
    the grid's order (``table.attrs["complete"]`` is False); the settings
    not finished have no row."""

    def __init__(self, table, total: int = 0):
        super().__init__(f"scan interrupted: {len(table)} of {total} rows finished")
        self.table = table
        self.total = total


class FitError(Error, ValueError):
    """A fit that cannot go on: its curve cannot be computed over the measurement at some values."""


class FitWarning(UserWarning):
    """What a fit's result warns of: parameters not separately determined, at a bound, a fit that did
    not converge; the result's ``warnings`` hold the same texts."""
