"""The compiled module bendoscope._core is built by the project's CMake build."""

import glob
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.join(os.path.abspath(self.build_temp), "cmake")
        subprocess.check_call(
            [
                "cmake",
                "-S",
                ROOT,
                "-B",
                build_dir,
                "-DCMAKE_BUILD_TYPE=Release",
                "-DBENDOSCOPE_TESTS=OFF",
                "-DBENDOSCOPE_TOOLS=OFF",
                "-DBENDOSCOPE_PYTHON=ON",
                f"-DPython_EXECUTABLE={sys.executable}",
            ]
        )
        subprocess.check_call(
            ["cmake", "--build", build_dir, "--target", "python_core", "-j", str(os.cpu_count() or 2)]
        )
        built = glob.glob(os.path.join(build_dir, "python", "bendoscope", "_core*.so"))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build left {len(built)} modules _core*.so in {build_dir}")
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(built[0], target)


setup(ext_modules=[Extension("bendoscope._core", sources=[])], cmdclass={"build_ext": CMakeBuild})
