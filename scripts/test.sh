#!/usr/bin/env bash
# The README's test command: install what is missing, build, run every test, then the style
# checks as CI runs them: the sources against the committed .clang-format, and clang-tidy with
# the committed .clang-tidy (scripts/lint.sh).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
orva_install_packages --with-tests
# The compilation database is for clang-tidy, which then needs no build of its own.
orva_build "$ORVA_BUILD" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
status=0
(cd "$ORVA_BUILD" && ctest --output-on-failure -j "$(nproc 2>/dev/null || echo 2)" "$@") || status=$?
bash "$ORVA_SRC/scripts/lint.sh" all || status=1
exit "$status"
