# The number of jobs a build or a test run may take at once: SMIRREL_JOBS,
# or one a processor. Sourced by the scripts that build and test; sets
# `jobs`.
jobs=${SMIRREL_JOBS:-$(nproc)}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "SMIRREL_JOBS must be a whole number above 0, not '$jobs'" >&2
  exit 2
fi
