# shellcheck shell=bash disable=SC2154
# The steps of the project's scripts, sourced by pickladder.sh, release.sh and
# .ci/run so that all three show the same headings and say the same way which
# step failed. REQUIRES: `self` holds the script's name as its messages show it.
# Sourcing it also sets the one number of test jobs that all three use.

# The test presets fix no number of jobs: ctest takes it from here, one a core
# unless the caller says otherwise.
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"

heading() {
  echo "== $*"
}

# Says what was wrong, on standard error, and stops with status 1.
fail() {
  echo "$self: $*" >&2
  exit 1
}

# Runs a step under its heading, the tool's output passed through; if it fails,
# says which step, and exits with the tool's status.
# Usage: step NAME COMMAND [ARGUMENT...]
step() {
  local name="$1"
  shift
  heading "$name"
  local status=0
  "$@" || status=$?
  if ((status != 0)); then
    echo "$self: $name failed (exit status $status): $*" >&2
    exit "$status"
  fi
}

# Holds the build to CI's rules, warnings as errors (the presets read CI),
# unless the caller has set CI. For .ci/run and release.sh; pickladder.sh
# leaves a newcomer's warnings as warnings.
hold_to_ci_rules() {
  export CI="${CI:-true}"
}
