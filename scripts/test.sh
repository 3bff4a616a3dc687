#!/usr/bin/env bash
# The README's test command: install what is missing, build, run every test, then check the
# sources against the committed .clang-format (scripts/lint.sh format).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
orva_install_packages
orva_build "$ORVA_BUILD"
status=0
(cd "$ORVA_BUILD" && ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@") || status=$?
bash "$ORVA_SRC/scripts/lint.sh" format || status=1
exit "$status"
