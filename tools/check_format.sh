#!/usr/bin/env bash
# Checks the formatting of every C++ file git knows, with the clang-format in
# PATH, and names that version first. .ci/run runs it on the machine's own
# release and again in the fresh Debian 13 root, so that the tree is held to
# both releases' clang-format (14 and 19 parse a few constructs differently).
#
# Before clang-format it looks for the one construct the two are known to
# format apart, a variable of an elaborated type with an empty braced
# initialiser (`struct stat info {};`, which 19 writes `struct stat info{};`):
# such a line passes the older release's check, so it is named here, with the
# form both leave alone (`struct stat info = {};`), whichever release runs.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "clang-format $(clang-format --version | sed -n 's/.*version \([0-9][0-9.]*\).*/\1/p')"
# A keyword, a type name, a variable name, then `{}` or `{ }` and `;`.
apart='^[[:space:]]*(struct|union|enum|class)[[:space:]]+[A-Za-z_][A-Za-z0-9_:]*[[:space:]]+[A-Za-z_][A-Za-z0-9_]*[[:space:]]*\{[[:space:]]*\}[[:space:]]*;'
# A type's own definition (`enum class Mode {};`, `struct Tag final {};`) is
# not such a variable, and both releases agree on it.
definition='(enum[[:space:]]+(class|struct)[[:space:]]|[[:space:]]final[[:space:]]*\{)'
if git ls-files -z '*.cpp' '*.h' | xargs -0 grep -n -E "$apart" | grep -v -E "$definition"; then
  echo "check_format.sh: the lines above are formatted differently by" \
    "clang-format 14 and 19: write \`= {}\` (struct stat info = {};)" >&2
  exit 1
fi
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
