"""Files written whole or not at all, through temporaries of their own that a later save removes."""
from __future__ import annotations

import os
import re
from typing import Union


# A temporary file is named ".<name>.bendoscope-part.<host>.<pid>.<random>" in the folder of the
# file it will replace: unique to each save, and recognisably ours, so that a later save in the
# folder removes those a killed process left (its host this one, its process gone).
_PART = ".bendoscope-part."


_PART_NAME = re.compile(r"^\..*\.bendoscope-part\.(?P<host>[A-Za-z0-9_-]+)\.(?P<pid>[0-9]+)\.[0-9a-f]+$")


def _host() -> str:
    import socket

    return re.sub(r"[^A-Za-z0-9_-]", "_", socket.gethostname().split(".")[0]) or "host"


def _alive(pid: int) -> bool:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except (PermissionError, OverflowError):
        return True  # another user's, or not a pid this system has: not ours to judge
    return True


def remove_stale_temporaries(folder: str) -> None:
    """Remove the temporary files that a process of this host, now gone, left in ``folder``."""
    host = _host()
    try:
        entries = list(os.scandir(folder))
    except OSError:
        return
    for entry in entries:
        m = _PART_NAME.match(entry.name)
        if not m or m["host"] != host or int(m["pid"]) == os.getpid() or _alive(int(m["pid"])):
            continue
        try:
            if entry.is_file(follow_symlinks=False):
                os.unlink(entry.path)
        except OSError:
            pass  # gone already, or not ours to remove


def check_writable(path: Union[str, os.PathLike]) -> str:
    """The file that writing ``path`` replaces (a symbolic link's target), once it is known that it
    can be: its folder exists and can be written, and it is a regular file or nothing. Nothing is
    created. Raises OSError naming ``path``."""
    import errno

    name = os.fspath(path)
    target = os.path.realpath(name)
    if os.path.exists(target) and not os.path.isfile(target):
        raise OSError(errno.EEXIST, "it exists and is not a regular file; nothing was written", name)
    folder = os.path.dirname(target) or "."
    if not os.path.isdir(folder):
        raise OSError(errno.ENOENT, os.strerror(errno.ENOENT), name)
    if not os.access(folder, os.W_OK | os.X_OK):
        raise OSError(errno.EACCES, os.strerror(errno.EACCES), name)
    return target


def write_whole(path: Union[str, os.PathLike], data: bytes) -> None:
    """Replace the file ``path`` (through a symbolic link, its target) by ``data``, whole or not
    at all: the bytes go to a temporary file of their own in the same folder, made only now that
    they are ready, and it is renamed over the target. On any failure (a full disk, a file-size
    limit, Ctrl-C) the temporary file is removed and the old file stays as it was; the OSError
    names ``path``. Saves of one path from several threads or processes each write their own
    temporary file: one whole file wins."""
    import secrets

    name = os.fspath(path)
    target = check_writable(name)
    folder = os.path.dirname(target) or "."
    remove_stale_temporaries(folder)
    prefix = os.path.join(folder, f".{os.path.basename(target)}{_PART}{_host()}.{os.getpid()}.")
    while True:
        temporary = prefix + secrets.token_hex(8)
        try:
            # The mode an ordinary new file gets: the process's umask applies.
            fd = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | getattr(os, "O_CLOEXEC", 0), 0o666)
            break
        except FileExistsError:
            continue
        except OSError as e:
            raise OSError(e.errno, e.strerror, name) from None
    try:
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view) :]
            os.fsync(fd)
        finally:
            os.close(fd)
        os.replace(temporary, target)
    except BaseException as e:
        try:
            os.unlink(temporary)
        except OSError:
            pass
        if isinstance(e, OSError):
            raise OSError(e.errno, e.strerror, name) from None
        raise


def hdf5_image(build) -> bytes:
    """The bytes of an HDF5 file that ``build(file)`` fills, made in memory: nothing is written to
    disk by the HDF5 library (which does not fail cleanly on a full disk)."""
    import io

    import h5py  # Debian's python3-h5py; only when a file is written so

    buffer = io.BytesIO()
    with h5py.File(buffer, "w") as f:
        build(f)
    return buffer.getvalue()
