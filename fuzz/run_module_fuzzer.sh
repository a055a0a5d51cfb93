#!/usr/bin/env bash
# Runs the module fuzzer for a bounded time (default 60 s) on the fuzz
# preset's build. New inputs go to build-fuzz/corpus/module, beside the
# committed seeds, and a crashing input to build-fuzz/artifacts/.
# Usage: fuzz/run_module_fuzzer.sh [seconds] [extra libFuzzer flags...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true

fuzzer=build-fuzz/module_fuzzer
if [[ ! -x "$fuzzer" ]]; then
  echo "no $fuzzer: build it first with: cmake --workflow --preset fuzz" >&2
  exit 2
fi
mkdir -p build-fuzz/corpus/module build-fuzz/artifacts
# Bounded in time and memory; one input may take at most 10 s. The fuzzer's
# memory grows by a few kilobytes an execution (AddressSanitizer keeps its
# bookkeeping of every load of the module), about 0.7 GB a minute at first and
# 2.6 GB in twelve, so the bound grows with the time: 2 GB up to four minutes,
# 4 MB more for every second beyond. A later -rss_limit_mb overrides it.
rss_limit=$((1024 + 4 * seconds))
((rss_limit < 2048)) && rss_limit=2048
exec "$fuzzer" -max_total_time="$seconds" -rss_limit_mb="$rss_limit" \
  -malloc_limit_mb=1024 -timeout=10 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/artifacts/ "$@" \
  build-fuzz/corpus/module fuzz/corpus/module
