#!/usr/bin/env bash
# Sets up, builds and starts the simulator on the default input files:
# Facemon starts the Tessary beside it in run/, which holds the inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"
mkdir -p run
cp -n assets/inputs/* run/ 2>/dev/null || true
cd run
if [ -x ../build/default/bin/Facemon ]; then
  exec ../build/default/bin/Facemon
fi
exec ../build/default/bin/Tessary
