"""pip install --no-build-isolation . in a virtual environment over the system's
packages, with no package index; and cmake --install of the build."""

import os
import shutil
import subprocess
import sys

from conftest import SOURCE_DIR

# What the package's build reads of the tree.
TREE = ("CMakeLists.txt", "VERSION", "README.md", "pyproject.toml", "setup.py", "src", "python")
VERSION = (SOURCE_DIR / "VERSION").read_text().strip()


def test_pip_installs_the_package_without_an_index(tmp_path):
    source = tmp_path / "source"
    source.mkdir()
    for name in TREE:
        (shutil.copytree if (SOURCE_DIR / name).is_dir() else shutil.copy)(SOURCE_DIR / name, source / name)
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    python = venv / "bin" / "python"
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "ASAN_", "UBSAN_")) and k != "LD_PRELOAD"}
    env["PIP_NO_INDEX"] = "1"
    subprocess.run(
        [str(python), "-m", "pip", "install", "--quiet", "--no-build-isolation", str(source)],
        check=True,
        env=env,
        cwd=tmp_path,
        timeout=280,
    )
    script = (
        "import bendoscope as b; c = b.Crystal('examples/Si111.crystal'); "
        "s = b.curve(c, b.Setup(photon_energy_eV=50000, radius_m=5, asymmetry_deg=60, thickness_mm=1))"
        ".summary(); print(b.__file__); print(s.peak > 0.1 and not s.not_closed); print(b.__version__); "
        "import importlib.metadata as m; print(m.version('bendoscope'))"
    )
    out = subprocess.run(
        [str(python), "-c", script], check=True, env=env, cwd=SOURCE_DIR, capture_output=True, text=True
    ).stdout.split()
    assert out == [
        str(
            venv
            / "lib"
            / f"python{sys.version_info[0]}.{sys.version_info[1]}"
            / "site-packages"
            / "bendoscope"
            / "__init__.py"
        ),
        "True",
        VERSION,
        VERSION,
    ]


def test_cmake_installs_the_program_and_the_package(tmp_path):
    build = os.environ["BENDOSCOPE_BUILD_DIR"]
    subprocess.run(["cmake", "--install", build, "--prefix", str(tmp_path)], check=True, capture_output=True)
    program = tmp_path / "bin" / "bendoscope"
    assert program.is_file() and os.access(program, os.X_OK)
    packages = list(tmp_path.glob("lib/python*/site-packages"))
    assert len(packages) == 1 and list(packages[0].glob("bendoscope/_core*.so"))
    env = {k: v for k, v in os.environ.items() if not k.startswith("PYTHON")} | {"PYTHONPATH": str(packages[0])}
    out = subprocess.run(
        [
            sys.executable,
            "-c",
            "import bendoscope, bendoscope.cli.curve; " "print(bendoscope.__file__, bendoscope.__version__)",
        ],
        check=True,
        env=env,
        cwd=tmp_path,
        capture_output=True,
        text=True,
    ).stdout.split()
    assert out == [str(packages[0] / "bendoscope" / "__init__.py"), VERSION]
