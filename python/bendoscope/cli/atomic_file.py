"""A tool's output file that is replaced whole or not at all.

The file is checked as soon as the tool starts (so a folder that cannot be
written is found before any work is done) but nothing is created then: the
text is kept in memory and written at the end by
:func:`bendoscope.files.write_whole`, to a temporary file of its own, renamed
over the target. A write that fails (a full disk, a file-size limit) leaves the
old file as it was and no temporary file; a tool killed before the end leaves
nothing at all.
"""
from __future__ import annotations

import io

from ..safe_write import check_writable, write_whole


class AtomicFile:
    """The text file that will replace ``path``; ``file`` takes the text."""

    def __init__(self, path: str):
        self.path = path
        check_writable(path)
        self.file = io.StringIO()

    def commit(self, data: bytes | None = None) -> None:
        """The text (or ``data``, the bytes of another format) in place of the old file; on a
        failure nothing is left but the old file."""
        text, self.file = self.file, io.StringIO()
        write_whole(self.path, data if data is not None else text.getvalue().encode("utf-8"))

    def discard(self) -> None:
        self.file = io.StringIO()
