#!/usr/bin/env bash
# The main job: set-up and build, then read the bundled example atlas with
# the launcher. Extra arguments go to tav (try --help).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/setup.sh"
exec "$here/build/bin/tav" "$@"
