#!/usr/bin/env bash
# CI step of `study submit`: a real Slurm cluster on this machine, run as
# root, for the tests labelled slurm: four nodes with accounting, brought
# up by slurm_cluster.sh (which installs slurm-wlm, slurmdbd, munge and
# mariadb-server when they are missing) and brought down again by it, also
# when a test fails. The tests that change the whole cluster run alone,
# the others several at once.
#
#   .ci/slurm.sh              the slurm tests of build/dev (built by the test workflow)
#   .ci/slurm.sh COMMAND...   COMMAND instead, with SLURM_CONF set (to try things by hand)
set -euo pipefail
cd "$(dirname "$0")/.."

cluster=$PWD/.ci/slurm_cluster.sh
STUDY_SLURM_DIR=$(bash "$cluster" up)
export STUDY_SLURM_DIR SLURM_CONF=$STUDY_SLURM_DIR/etc/slurm.conf STUDY_SLURM_CLUSTER=$cluster
trap 'bash "$cluster" down' EXIT
trap "exit 130" INT TERM
sinfo

status=0
if [ $# -gt 0 ]; then
  "$@" || status=$?
else
  STUDY_REQUIRE_SLURM=1 ctest --preset dev --label-regex '^slurm$' -j 8 --output-on-failure || status=$?
fi
[ ! -f "$STUDY_SLURM_DIR/timelines.txt" ] || cat "$STUDY_SLURM_DIR/timelines.txt"
[ $status -eq 0 ] || bash "$cluster" logs >&2
exit $status
