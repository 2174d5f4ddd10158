#!/usr/bin/env bash
# A Slurm cluster of four nodes on this machine, for the tests of `study
# submit`: a controller, four slurmd (n1 to n4, each its own NodeName and
# port), and accounting (slurmdbd on a MariaDB server of its own), every
# daemon on 127.0.0.1 alone and every file under one temporary folder.
# Run as root. slurm.sh brings it up and down around the tests; the tests
# use the other commands to make the cluster fail on purpose.
#
#   slurm_cluster.sh up             install what is missing, start it all, print the folder
#   slurm_cluster.sh down           stop every daemon it started, remove the folder
#   slurm_cluster.sh node-off NODE  power a node off: its slurmd, slurmstepds and tasks killed at once
#   slurm_cluster.sh slurmd-kill NODE   kill the node's slurmd alone (its tasks go on)
#   slurm_cluster.sh node-on NODE   start the node's slurmd again
#   slurm_cluster.sh ctld-stop | ctld-start    stop or start the controller
#   slurm_cluster.sh dbd-stop | dbd-start      stop or start slurmdbd
#   slurm_cluster.sh wait-idle      wait until every node is idle (or mixed/allocated: up)
#   slurm_cluster.sh logs           the end of every daemon's log
#
# Every command but `up` finds the cluster through STUDY_SLURM_DIR, which
# `up` prints and slurm.sh exports (with SLURM_CONF). Each daemon runs in
# the foreground of a background job, its process id kept in pids/; only
# those processes, and the processes inside each node's own cgroup (or,
# where no cgroup can be made, those carrying the node's mark in their
# environment), are ever signalled.
set -euo pipefail

nodes=(n1 n2 n3 n4)
# Six CPUs a node (whatever the machine has: the tests' tasks mostly
# sleep), and the least loaded node first (LLN): sixteen tasks go four to
# a node, with room left on the others for the tasks of a lost node.
cpus_per_node=6

say() { echo "slurm_cluster.sh: $*" >&2; }

# The packages come from ./setup's group slurm; their own services stay
# stopped while they are installed: this cluster starts its own.
install_missing() {
  local policy=/usr/sbin/policy-rc.d added_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy"
    chmod 755 "$policy"
    added_policy=yes
  fi
  local status=0
  "$(dirname "${BASH_SOURCE[0]}")/../setup" install slurm >&2 || status=$?
  [ -z "$added_policy" ] || rm -f "$policy"
  return $status
}

make_munge_key() {
  local key=/etc/munge/munge.key
  [ -s "$key" ] && return 0
  mkdir -p /etc/munge
  # 1024 random bits, as mungekey makes them; readable by munge alone.
  dd if=/dev/urandom of="$key" bs=128 count=1 status=none
  chown munge:munge "$key" 2>/dev/null || true
  chmod 0400 "$key"
}

# Nothing listens on the port (ss from iproute2; without it, nothing answers there).
port_is_free() {
  if command -v ss >/dev/null; then
    [ -z "$(ss -Htln "sport = :$1" 2>/dev/null)" ]
  else
    ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
  fi
}

# Seven ports in a row that nothing listens on, so that two clusters (two
# worktrees' CI) on one machine do not meet.
pick_ports() {
  local base try p ok
  for try in $(seq 50); do
    base=$((20000 + (RANDOM % 4000) * 10))
    ok=yes
    for p in $(seq "$base" $((base + 6))); do port_is_free "$p" || ok=; done
    [ -n "$ok" ] && { echo "$base"; return 0; }
  done
  say "no seven free ports found"
  return 1
}

# start NAME COMMAND...: the daemon in the background, its output to
# NAME.out, its process id to pids/NAME.pid.
start() {
  local name=$1
  shift
  "$@" </dev/null >"$dir/$name.out" 2>&1 &
  echo $! >"$dir/pids/$name.pid"
}

pid_of() { cat "$dir/pids/$1.pid" 2>/dev/null || true; }

alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }

# stop [-SIGNAL] NAME...: signals the daemons at once, waits up to 15 s
# for their end, then kills those still there.
stop() {
  local signal=TERM name pid pids=()
  case $1 in -*) signal=${1#-}; shift ;; esac
  for name in "$@"; do
    pid=$(pid_of "$name")
    rm -f "$dir/pids/$name.pid"
    alive "$pid" || continue
    kill "-$signal" "$pid" 2>/dev/null || true
    pids+=("$pid")
  done
  for _ in $(seq 150); do
    local left=()
    for pid in "${pids[@]}"; do alive "$pid" && left+=("$pid"); done
    [ ${#left[@]} -gt 0 ] || return 0
    pids=("${left[@]}")
    sleep 0.1
  done
  kill -KILL "${pids[@]}" 2>/dev/null || true
}

wait_for() {  # wait_for SECONDS WHAT COMMAND...
  local seconds=$1 what=$2
  shift 2
  for _ in $(seq $((seconds * 5))); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  say "$what did not come up"
  show_logs >&2
  return 1
}

# The cgroup (v2) folder of the cluster, where one can be made: each node
# gets a cgroup of its own, so that every process of it is found.
cgroup_root() {
  local mount
  mount=$(awk '$3 == "cgroup2" { print $2; exit }' /proc/self/mounts)
  [ -n "$mount" ] || return 1
  local root="$mount/$(basename "$dir")"
  mkdir "$root" 2>/dev/null || return 1
  echo "$root"
}

node_cgroup() { [ -s "$dir/cgroup" ] && echo "$(cat "$dir/cgroup")/$1"; }

start_node() {
  local node=$1 group
  group=$(node_cgroup "$node" || true)
  if [ -n "$group" ]; then
    mkdir -p "$group"
    # The shell moves itself into the node's cgroup, then becomes slurmd.
    start "slurmd_$node" sh -c 'echo $$ >"$1/cgroup.procs" && shift && exec "$@"' sh "$group" \
      env "STUDY_SLURM_NODE_MARK=$dir:$node" slurmd -D -N "$node" -f "$SLURM_CONF"
  else
    start "slurmd_$node" env "STUDY_SLURM_NODE_MARK=$dir:$node" slurmd -D -N "$node" -f "$SLURM_CONF"
  fi
}

# The processes of a node: those in its cgroup, or those with its mark in
# their environment (slurmd, and through it its slurmstepds) and the tasks
# that name it as their node.
node_processes() {
  local node=$1 group proc
  group=$(node_cgroup "$node" || true)
  if [ -n "$group" ]; then
    cat "$group/cgroup.procs" 2>/dev/null || true
    return 0
  fi
  local environment
  for proc in /proc/[0-9]*; do
    environment=$( (tr '\0' '\n' <"$proc/environ") 2>/dev/null) || continue
    if grep -qxF "STUDY_SLURM_NODE_MARK=$dir:$node" <<<"$environment" ||
      { grep -qxF "SLURMD_NODENAME=$node" <<<"$environment" &&
        grep -qxF "SLURM_CONF=$SLURM_CONF" <<<"$environment"; }; then
      basename "$proc"
    fi
  done
}

# Every process of the node killed at once, as a power cut would: frozen
# first, so that none forks while the others die.
kill_node() {
  local node=$1 group pids
  group=$(node_cgroup "$node" || true)
  rm -f "$dir/pids/slurmd_$node.pid"
  if [ -n "$group" ] && [ -e "$group/cgroup.kill" ]; then
    echo 1 >"$group/cgroup.kill"
  else
    [ -z "$group" ] || echo 1 >"$group/cgroup.freeze" 2>/dev/null || true
    for _ in 1 2 3; do
      pids=$(node_processes "$node")
      [ -n "$pids" ] || break
      # shellcheck disable=SC2086
      kill -KILL $pids 2>/dev/null || true
    done
    [ -z "$group" ] || echo 0 >"$group/cgroup.freeze" 2>/dev/null || true
  fi
  for _ in $(seq 50); do
    [ -z "$(node_processes "$node")" ] && return 0
    sleep 0.1
  done
  say "processes of $node outlived the kill: $(node_processes "$node" | tr '\n' ' ')"
  return 1
}

show_logs() {
  local log
  for log in "$dir"/*.log "$dir"/*.out; do
    [ -e "$log" ] || continue
    echo "--- $log"
    tail -n 30 "$log"
  done
}

write_slurm_conf() {
  local host=$1 base=$2 i=0 node
  cat >"$SLURM_CONF" <<EOF
ClusterName=studyci
MailProg=/bin/true
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$base
CommunicationParameters=NoInAddrAny,NoCtldInAddrAny
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge.socket,cred_expire=5
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SchedulerType=sched/backfill
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SlurmdParameters=config_overrides
SlurmdTimeout=10
ReturnToService=2
JobRequeue=1
MinJobAge=30
AccountingStorageType=accounting_storage/slurmdbd
AccountingStorageHost=127.0.0.1
AccountingStoragePort=$((base + 5))
AccountingStoragePass=$dir/munge.socket
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool/%n
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.%n.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd.%n.log
EOF
  for node in "${nodes[@]}"; do
    i=$((i + 1))
    echo "NodeName=$node NodeHostname=$host NodeAddr=127.0.0.1 Port=$((base + i)) CPUs=$cpus_per_node State=UNKNOWN" \
      >>"$SLURM_CONF"
  done
  echo "PartitionName=study Nodes=$(IFS=,; echo "${nodes[*]}") Default=YES MaxTime=INFINITE State=UP LLN=YES" >>"$SLURM_CONF"
}

write_slurmdbd_conf() {
  local base=$1 password=$2
  local conf
  conf="$(dirname "$SLURM_CONF")/slurmdbd.conf"
  # The database password is in it: readable by root alone.
  (umask 077 && cat >"$conf" <<EOF
AuthType=auth/munge
AuthInfo=socket=$dir/munge.socket
DbdHost=localhost
DbdAddr=127.0.0.1
DbdPort=$((base + 5))
CommunicationParameters=NoInAddrAny
SlurmUser=root
PidFile=$dir/slurmdbd.pid
LogFile=$dir/slurmdbd.log
StorageType=accounting_storage/mysql
StorageHost=127.0.0.1
StoragePort=$((base + 6))
StorageUser=slurm
StoragePass=$password
StorageLoc=slurm_acct_db
EOF
  )
  chmod 600 "$conf"
}

start_database() {
  local base=$1 password=$2
  mariadb-install-db --no-defaults --user=root --datadir="$dir/db" --auth-root-authentication-method=socket \
    --skip-test-db >"$dir/mariadb-install.out" 2>&1 || { cat "$dir/mariadb-install.out" >&2; return 1; }
  start mariadbd mariadbd --no-defaults --user=root --datadir="$dir/db" --socket="$dir/mariadb.sock" \
    --port=$((base + 6)) --bind-address=127.0.0.1 --skip-name-resolve --pid-file="$dir/mariadb.pid" \
    --log-error="$dir/mariadb.log" --innodb-buffer-pool-size=256M --innodb-lock-wait-timeout=900 \
    --max-allowed-packet=16M
  wait_for 60 "the database server" mariadb --no-defaults --socket="$dir/mariadb.sock" -u root -e 'SELECT 1'
  mariadb --no-defaults --socket="$dir/mariadb.sock" -u root <<EOF
CREATE USER 'slurm'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL ON slurm_acct_db.* TO 'slurm'@'127.0.0.1';
EOF
}

# slurmdbd listens on the address of the host's name alone (NoInAddrAny);
# in a UTS namespace of its own that name is localhost, whatever the
# machine is called.
start_dbd() {
  start slurmdbd unshare --uts sh -c 'hostname localhost && exec slurmdbd -D'
  wait_for 60 "slurmdbd" sacctmgr -n list cluster
}

start_ctld() {
  start slurmctld slurmctld -D -f "$SLURM_CONF"
  wait_for 60 "slurmctld" scontrol ping
}

nodes_up() {
  local states
  states=$(sinfo --noheader --node="$(IFS=,; echo "${nodes[*]}")" --Node --format='%T' 2>/dev/null) || return 1
  [ "$(echo "$states" | grep -c -E '^(idle|mixed|allocated)$')" -eq ${#nodes[@]} ]
}

nodes_idle() {
  local states
  states=$(sinfo --noheader --Node --format='%T' 2>/dev/null) || return 1
  [ "$(echo "$states" | grep -c -x idle)" -eq ${#nodes[@]} ]
}

up() {
  install_missing
  make_munge_key
  dir=$(mktemp -d /tmp/study-slurm.XXXXXX)
  chmod 700 "$dir"
  mkdir -p "$dir/pids" "$dir/state"
  for node in "${nodes[@]}"; do mkdir -p "$dir/spool/$node"; done
  export STUDY_SLURM_DIR=$dir SLURM_CONF=$dir/etc/slurm.conf
  mkdir -p "$dir/etc"
  cgroup_root >"$dir/cgroup" 2>/dev/null || : >"$dir/cgroup"
  local host base password
  host=$(hostname -s)
  base=$(pick_ports)
  password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  write_slurm_conf "$host" "$base"
  write_slurmdbd_conf "$base" "$password"

  start munged munged --foreground --force --socket="$dir/munge.socket" --key-file=/etc/munge/munge.key \
    --pid-file="$dir/munged.pid" --seed-file="$dir/munged.seed" --log-file="$dir/munged.log"
  wait_for 10 "munged" test -S "$dir/munge.socket"
  start_database "$base" "$password"
  start_dbd
  sacctmgr -i add cluster studyci >/dev/null
  sacctmgr -i add account study Cluster=studyci Description=study Organization=study >/dev/null
  sacctmgr -i add user root Account=study Cluster=studyci >/dev/null
  start_ctld
  for node in "${nodes[@]}"; do start_node "$node"; done
  wait_for 60 "the nodes" nodes_idle
  echo "$dir"
}

down() {
  local name node
  # The nodes first, with everything running on them, then the rest.
  stop "${nodes[@]/#/slurmd_}"
  for node in "${nodes[@]}"; do kill_node "$node" || true; done
  stop slurmctld slurmdbd
  stop mariadbd
  stop munged
  for name in "$dir"/pids/*.pid; do
    [ -e "$name" ] && stop "$(basename "$name" .pid)"
  done
  local group
  group=$(cat "$dir/cgroup" 2>/dev/null || true)
  if [ -n "$group" ]; then
    for node in "${nodes[@]}"; do rmdir "$group/$node" 2>/dev/null || true; done
    rmdir "$group" 2>/dev/null || true
  fi
  rm -rf "$dir"
}

command=${1:-}
[ -n "$command" ] || { sed -n '2,25p' "$0"; exit 2; }
shift
if [ "$command" = up ]; then
  # A cluster that did not come up whole is taken down again.
  trap 'status=$?; if [ $status -ne 0 ] && [ -n "${dir:-}" ]; then down; fi' EXIT
  up
  exit 0
fi
dir=${STUDY_SLURM_DIR:?"STUDY_SLURM_DIR names no cluster"}
export SLURM_CONF=${SLURM_CONF:-$dir/etc/slurm.conf}
case $command in
  down) down ;;
  node-off) kill_node "$1" ;;
  slurmd-kill) stop -KILL "slurmd_$1" ;;
  node-on)
    alive "$(pid_of "slurmd_$1")" || start_node "$1"
    ;;
  ctld-stop) stop slurmctld ;;
  ctld-start)
    alive "$(pid_of slurmctld)" || start_ctld
    ;;
  dbd-stop) stop slurmdbd ;;
  dbd-start)
    alive "$(pid_of slurmdbd)" || start_dbd
    ;;
  wait-idle) wait_for 120 "idle nodes" nodes_idle ;;
  wait-up) wait_for 120 "the nodes" nodes_up ;;
  logs) show_logs ;;
  *) say "no command $command"; exit 2 ;;
esac
