#!/usr/bin/env bash
# The suite's main job. The synchronisation program takes this over once the
# session driver lands; until then the build is all there is to run.
set -euo pipefail
build=${1:-build/run}
echo "Kavri desktop suite built in $build."
echo "The synchronisation program is not built yet; nothing to start."
