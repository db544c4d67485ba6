#!/usr/bin/env bash
# Lays out the C++ (clang-format, .clang-format) and the Python (black, with
# its settings in pyproject.toml) of the whole tree: `make format`.
# With --check it changes nothing and fails on any file they would change and
# on flake8's findings (.flake8): `make lint`.
# The files are those of the source folders, not the build trees; the CMake
# templates (*.in) are not C++ yet.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
case "${1-}" in
  --check) check=true ;;
  "") ;;
  *) echo "usage: $0 [--check]" >&2; exit 2 ;;
esac

mapfile -t cxx < <(find src tests tools python/src bench -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
mapfile -t py < <(find . -path ./build -prune -o -path ./.git -prune -o -type f -name '*.py' -print | sort)

if $check; then
  status=0
  clang-format --dry-run -Werror "${cxx[@]}" || status=1
  black --check "${py[@]}" || status=1
  flake8 "${py[@]}" || status=1
  [ $status -eq 0 ] || echo "Not in the tree's layout: make format lays it out; flake8's findings need a hand." >&2
  exit $status
fi
clang-format -i "${cxx[@]}"
black --quiet "${py[@]}"
