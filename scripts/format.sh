#!/usr/bin/env bash
# Applies the house style (.clang-format; standins/osgearth/ has its own) to
# our own C++ code, or with --check reports the files that differ from it and
# fails. Only files tracked by git under src/, standins/, tests/ and bench/:
# sources, headers and the stand-in's extension-less osgEarth headers; not
# configure templates (*.in) nor anything generated or third-party.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"

mode=apply
case "${1:-}" in
  --check) mode=check ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null || { echo "format: $clang_format not found (apt install clang-format)" >&2; exit 2; }

mapfile -t files < <(git ls-files -- \
  'src/*.cpp' 'src/*.h' 'standins/*.cpp' 'standins/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
  'standins/osgearth/osgEarth/*' 'standins/osgearth/osgEarthFeatures/*' 'standins/osgearth/osgEarthSymbology/*' \
  | grep -v '/\.clang-format$')
((${#files[@]})) || { echo "format: no files" >&2; exit 2; }

if [ "$mode" = apply ]; then
  # Extension-less headers are C++ too.
  "$clang_format" -i --style=file "${files[@]}"
  echo "format: ${#files[@]} files formatted"
else
  # One run over all files; each file that differs is named in its warnings.
  report=$("$clang_format" --style=file --dry-run "${files[@]}" 2>&1 >/dev/null || true)
  mapfile -t bad < <(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
  if ((${#bad[@]})); then
    printf 'format: %d files not in the house style (run scripts/format.sh):\n' "${#bad[@]}" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
  fi
  echo "format: ${#files[@]} files in the house style"
fi
