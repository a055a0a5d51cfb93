#!/usr/bin/env bash
# Runs one fuzz target for a bounded time (default 60 s) on the fuzz preset's
# build. New inputs go to build-fuzz/corpus/TARGET, beside the committed seeds
# in fuzz/corpus/TARGET, and a crashing input to build-fuzz/artifacts/.
# Usage: fuzz/run_fuzzer.sh module|console|exports [seconds] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:-}"
case "$target" in
  module | console | exports) ;;
  *)
    echo "usage: fuzz/run_fuzzer.sh module|console|exports [seconds] [libFuzzer flags...]" >&2
    exit 2
    ;;
esac
seconds="${2:-60}"
shift $(($# < 2 ? $# : 2))

fuzzer="build-fuzz/${target}_fuzzer"
if [[ ! -x "$fuzzer" ]]; then
  echo "no $fuzzer: build it first with: cmake --workflow --preset fuzz" >&2
  exit 2
fi
mkdir -p "build-fuzz/corpus/$target" build-fuzz/artifacts
# Bounded in time and memory; one input may take at most 10 s. AddressSanitizer
# keeps a little of every load of the module (fuzz/README.md, Memory): the
# console fuzzer grows by about 0.6 KB an execution, beyond a quarantine of
# some 400 MB; the module fuzzer stays under about 100 MB, as it unmaps the
# module a bounded number of times. So the bound grows with the time: 2 GB up
# to four minutes, 4 MB more for every second beyond. A later -rss_limit_mb
# overrides it.
rss_limit=$((1024 + 4 * seconds))
((rss_limit < 2048)) && rss_limit=2048
exec "$fuzzer" -max_total_time="$seconds" -rss_limit_mb="$rss_limit" \
  -malloc_limit_mb=1024 -timeout=10 -print_final_stats=1 \
  -artifact_prefix="build-fuzz/artifacts/$target-" "$@" \
  "build-fuzz/corpus/$target" "fuzz/corpus/$target"
