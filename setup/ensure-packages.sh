#!/usr/bin/env bash
# Makes sure the Debian packages the build needs are present.
# As root it installs what is missing; otherwise it prints the command and
# fails, except for libxrl-dev: without it the build goes on and leaves out the
# companion tool bendoscope-crystal, which alone needs it. python3-xraylib is
# for the guide, whose commands compare the tool with xraylib.
set -eu
need=()
optional=()
have_cmd() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

have_cmd g++ || need+=(g++)
have_cmd cmake || need+=(cmake)
have_cmd make || need+=(make)
have_cmd pkg-config || need+=(pkg-config)
have_pkg libgtest-dev || need+=(libgtest-dev)
for extra in "$@"; do
  case "$extra" in
    bench) have_pkg libbenchmark-dev || need+=(libbenchmark-dev) ;;
    fuzz) have_cmd clang++ || need+=(clang); have_pkg libclang-rt-14-dev || need+=(libclang-rt-14-dev) ;;
    # The layout and lint tools of `make format` and `make lint`.
    lint) have_cmd clang-format || need+=(clang-format); have_cmd black || need+=(black); have_cmd flake8 || need+=(flake8) ;;
    xraylib) pkg-config --exists libxrl 2>/dev/null || optional+=(libxrl-dev) ;;
    python) for p in python3-dev pybind11-dev python3-numpy python3-scipy python3-h5py python3-pytest python3-silx python3-setuptools python3-wheel python3-venv python3-pip; do
              have_pkg "$p" || need+=("$p"); done ;;
    # xrt, the ray tracer the package's material serves: only its tests and the guide's beamline need it.
    xrt) have_pkg python3-xrt || need+=(python3-xrt) ;;
    studies) for p in python3-pandas python3-matplotlib python3-tqdm python3-distributed python3-xraylib; do
               have_pkg "$p" || need+=("$p"); done ;;
  esac
done

[ ${#need[@]} -eq 0 ] && [ ${#optional[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing missing packages: ${need[*]} ${optional[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}" "${optional[@]}"
elif [ ${#need[@]} -gt 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install -y ${need[*]} ${optional[*]}" >&2
  exit 1
else
  echo "libxrl-dev is missing: the companion tool bendoscope-crystal is skipped." >&2
  echo "  To build it too: sudo apt-get install -y libxrl-dev" >&2
fi
