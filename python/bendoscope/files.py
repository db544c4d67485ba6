"""The files under the names they had here; each lives in the module of its job:
:mod:`bendoscope.input_file`, :mod:`bendoscope.program_curve_file` (the program's curve file and its
layout), :mod:`bendoscope.table_files` (HDF5, CSV, stored curves, the scan's file),
:mod:`bendoscope.curve_loading` (``load``), :mod:`bendoscope.setting_texts` and
:mod:`bendoscope.safe_write`."""
from .angle_curves import Curve  # noqa: F401
from .curve_loading import load, read_curve_file, read_curves  # noqa: F401
from .errors import CurveFileError, InputFileError  # noqa: F401
from .input_file import DEFAULTS, InputFile, parse_input_text, read_input_file  # noqa: F401
from .program_curve_file import (
    AMPLITUDE_COLUMNS,
    AMPLITUDE_NOTE,
    COLUMNS,
    CURVE_FILE_LIMIT_BYTES,  # noqa: F401
    ENERGY_COLUMNS,
    FILE_COLUMNS,
    e13_6,
    format_row,
    write_curve_file,
)
from .safe_write import _host, check_writable, hdf5_image, remove_stale_temporaries, write_whole  # noqa: F401
from .setting_texts import plate_metadata, plate_note, plate_text, setting_text  # noqa: F401
from .summaries import THEORY_NAMES  # noqa: F401
from .table_files import StoredCurve, curve_metadata, save_curve, write_scan_h5  # noqa: F401
