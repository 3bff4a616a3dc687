#!/usr/bin/env bash
# The style checks, as CI runs them (the README's test command ends with both):
#   bash scripts/lint.sh           the format check, then clang-tidy
#   bash scripts/lint.sh format    only the format check
#   bash scripts/lint.sh tidy      only clang-tidy (builds first, for compile_commands.json)
# The format check is a diff against the committed .clang-format with Debian's clang-format 14:
# it rewrites nothing and names every file that differs (fix with clang-format-14 -i FILE).
# clang-tidy 14 runs the committed .clang-tidy over our own sources in the build's compilation
# database, in parallel; any finding fails.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

ORVA_CLANG_FORMAT=clang-format-14
ORVA_CLANG_TIDY=clang-tidy-14
# Our sources, not the build trees, the fuzz corpora or anything generated.
ORVA_SOURCE_DIRS='store|platform|editor|launcher|tests|bench|fuzz|tools'

orva_cxx_sources() {
    if git -C "$ORVA_SRC" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$ORVA_SRC" ls-files -z -- '*.cpp' '*.h'
    else
        (cd "$ORVA_SRC" && find store platform editor launcher tests bench fuzz tools \
            -type f \( -name '*.cpp' -o -name '*.h' \) -print0 2>/dev/null)
    fi
}

orva_lint_format() {
    echo "== format: $("$ORVA_CLANG_FORMAT" --version) =="
    (cd "$ORVA_SRC" && orva_cxx_sources | xargs -0 -r "$ORVA_CLANG_FORMAT" --dry-run -Werror)
}

orva_lint_tidy() {
    # The compilation database names files by their real paths.
    local src
    src=$(cd "$ORVA_SRC" && pwd -P)
    echo "== clang-tidy: $("$ORVA_CLANG_TIDY" --version | sed -n 's/.*version /version /p') =="
    # The tests include their generated moc files, so the build comes first.
    orva_build "$ORVA_BUILD" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    local jobs
    jobs=$(nproc 2>/dev/null || echo 2)
    # One clang-tidy per source file, ORVA_LINT_JOBS at a time (xargs fails when any does).
    python3 - "$ORVA_BUILD/compile_commands.json" "$src" "$ORVA_SOURCE_DIRS" <<'PY' |
import json, re, sys
db, src, dirs = sys.argv[1:]
ours = re.compile("^" + re.escape(src) + "/(" + dirs + ")/")
for f in sorted({e["file"] for e in json.load(open(db))}):
    if ours.match(f):
        print(f, end="\0")
PY
        xargs -0 -r -n 1 -P "${ORVA_LINT_JOBS:-$jobs}" "$ORVA_CLANG_TIDY" -p "$ORVA_BUILD" --quiet \
            --header-filter="^$src/($ORVA_SOURCE_DIRS)/" --warnings-as-errors='*'
}

orva_install_packages
case "${1:-all}" in
format) orva_lint_format ;;
tidy) orva_lint_tidy ;;
all)
    orva_lint_format
    orva_lint_tidy
    ;;
*)
    echo "usage: $0 [format|tidy|all]" >&2
    exit 2
    ;;
esac
