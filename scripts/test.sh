#!/usr/bin/env bash
# The README's test command: install what is missing, build, run every test.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
orva_install_packages
orva_build "$ORVA_BUILD"
cd "$ORVA_BUILD"
ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@"
