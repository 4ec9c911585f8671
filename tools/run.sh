#!/usr/bin/env bash
# Sets up, builds and starts the simulator on the default input files:
# Facemon starts the Tessary beside it in run/, which holds the inputs.
# --fast: the firmware runs as fast as the screens poll instead of keeping
# to the computer's clock (Facemon --fast passes it on).
set -euo pipefail
facemon_options=()
for option in "$@"; do
  case "$option" in
    --fast) facemon_options+=(--fast) ;;
    *) echo "run: unknown option $option (the one option is --fast)" >&2; exit 2 ;;
  esac
done
cd "$(dirname "$0")/.."
tools/setup.sh
cmake --preset default >/dev/null
# Only what runs here; the tests build with tools/test.sh.
cmake --build --preset default -j "$(nproc)" --target Tessary vantor Facemon
mkdir -p run
cp -n assets/inputs/* run/ 2>/dev/null || true
if [ -z "${DISPLAY:-}" ]; then
  echo "run: Facemon needs an X display, and DISPLAY is not set." >&2
  echo "run: start it from a desktop session, or on a virtual display:" >&2
  echo "run:   xvfb-run -a -s '-screen 0 1280x1024x24' tools/run.sh" >&2
  exit 1
fi
cd run
exec ../build/default/bin/Facemon "${facemon_options[@]}"
