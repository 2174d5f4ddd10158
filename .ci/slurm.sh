#!/usr/bin/env bash
# CI step of `study submit`: a real single-node Slurm on this machine, run as
# root, for the tests labelled slurm. Installs slurm-wlm and munge when they
# are missing and makes a munge key when there is none; everything else
# (configuration, state, spool, logs, munge socket) lives in a temporary
# folder. Starts munged, slurmctld and slurmd, waits until the node is
# idle, runs the tests and stops exactly the daemons it started, also when
# a test fails.
#
#   .ci/slurm.sh              the slurm tests of build/dev (built by the test workflow)
#   .ci/slurm.sh COMMAND...   COMMAND instead, with SLURM_CONF set (to try things by hand)
set -euo pipefail
cd "$(dirname "$0")/.."

./setup install slurm

key=/etc/munge/munge.key
if [ ! -s "$key" ]; then
  mkdir -p /etc/munge
  # 1024 random bits, as mungekey makes them; readable by munge alone.
  dd if=/dev/urandom of="$key" bs=128 count=1 status=none
  chown munge:munge "$key" 2>/dev/null || true
  chmod 0400 "$key"
fi

slurm_dir=$(mktemp -d /tmp/study-slurm.XXXXXX)
mkdir -p "$slurm_dir/state" "$slurm_dir/spool"
host=$(hostname -s)
cpus=$(nproc)
export SLURM_CONF=$slurm_dir/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=studyci
MailProg=/bin/true
SlurmctldHost=$host
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$slurm_dir/munge.socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
StateSaveLocation=$slurm_dir/state
SlurmdSpoolDir=$slurm_dir/spool
SlurmctldPidFile=$slurm_dir/slurmctld.pid
SlurmdPidFile=$slurm_dir/slurmd.pid
SlurmctldLogFile=$slurm_dir/slurmctld.log
SlurmdLogFile=$slurm_dir/slurmd.log
NodeName=$host CPUs=$cpus State=UNKNOWN
PartitionName=study Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF

# The daemons run in the foreground of a background job each, so that $!
# is the daemon itself; these are the only processes stopped at the end.
pids=()
stop_daemons() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$slurm_dir"
}
trap stop_daemons EXIT
trap "exit 130" INT TERM

munged --foreground --force --socket="$slurm_dir/munge.socket" --key-file="$key" \
  --pid-file="$slurm_dir/munged.pid" --seed-file="$slurm_dir/munged.seed" \
  --log-file="$slurm_dir/munged.log" >"$slurm_dir/munged.out" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  [ -S "$slurm_dir/munge.socket" ] && break
  sleep 0.2
done
slurmctld -D -i -f "$SLURM_CONF" >"$slurm_dir/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" >"$slurm_dir/slurmd.out" 2>&1 &
pids+=($!)

show_logs() {
  for log in "$slurm_dir"/*.log "$slurm_dir"/*.out; do
    echo "--- $log"
    tail -n 40 "$log"
  done
}
idle=
for _ in $(seq 120); do
  if [ "$(sinfo --noheader --nodes="$host" --format=%T 2>/dev/null)" = idle ]; then
    idle=yes
    break
  fi
  sleep 0.5
done
if [ -z "$idle" ]; then
  echo "slurm.sh: the node $host did not become idle" >&2
  sinfo >&2 || true
  show_logs >&2
  exit 1
fi
sinfo

status=0
if [ $# -gt 0 ]; then
  "$@" || status=$?
else
  STUDY_REQUIRE_SLURM=1 ctest --preset dev --label-regex '^slurm$' || status=$?
fi
[ $status -eq 0 ] || show_logs >&2
exit $status
