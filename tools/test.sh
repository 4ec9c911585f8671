#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build, then the
# AddressSanitizer + UndefinedBehaviorSanitizer build.
set -uo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh || exit 1

jobs=$(nproc)
status=0
summary=()
for preset in default asan; do
  echo "=== $preset: configure and build"
  if ! cmake --preset "$preset" >/dev/null || ! cmake --build --preset "$preset" -j "$jobs"; then
    summary+=("$preset: BUILD FAILED"); status=1; continue
  fi
  echo "=== $preset: test"
  log=build/$preset/ctest.log
  run=(ctest --preset "$preset" -j "$jobs")
  # Panel and end-to-end tests need an X display; give them a private one.
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    run=(xvfb-run -a -s "-screen 0 1280x1024x24" "${run[@]}")
  fi
  "${run[@]}" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  [ "$rc" -eq 0 ] || status=1
  summary+=("$preset: $(grep -E 'tests passed|tests failed' "$log" | tail -1)")
done
echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
