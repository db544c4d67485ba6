"""A tool's output file that is replaced whole or not at all.

It is written to a temporary file in the same folder, which is made as soon as
the tool starts (so a folder that cannot be written is found before any work
is done), and renamed over the target at the end. A write that fails (a full
disk, a file-size limit) leaves the old file as it was and no temporary file.
"""
from __future__ import annotations

import errno
import os
import tempfile


class AtomicFile:
    """The text file that will replace ``path``; ``file`` takes the text."""

    def __init__(self, path: str):
        self.path = path
        # Through symbolic links: the link stays, its target is replaced.
        self.target = os.path.realpath(path)
        if os.path.exists(self.target) and not os.path.isfile(self.target):
            raise OSError(errno.EEXIST, "it exists and is not a regular file; nothing was written", path)
        folder = os.path.dirname(self.target) or "."
        try:
            fd, self.temp = tempfile.mkstemp(prefix="." + os.path.basename(self.target) + ".", dir=folder)
        except OSError as e:
            raise OSError(e.errno, e.strerror, path) from None
        # mkstemp makes the file private; give it the mode an ordinary new file gets.
        mask = os.umask(0)
        os.umask(mask)
        os.fchmod(fd, 0o666 & ~mask)
        self.file = os.fdopen(fd, "w", encoding="utf-8", newline="")

    def commit(self) -> None:
        """The text in place of the old file; on a failure nothing is left but the old file."""
        try:
            self.file.flush()
            os.fsync(self.file.fileno())
            self.file.close()
            os.replace(self.temp, self.target)
        except OSError as e:
            self.discard()
            raise OSError(e.errno, e.strerror, self.path) from None

    def discard(self) -> None:
        try:
            self.file.close()
        except OSError:
            pass  # the text is being thrown away: a failed flush no longer matters
        try:
            os.unlink(self.temp)
        except FileNotFoundError:
            pass
