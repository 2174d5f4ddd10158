#!/usr/bin/env bash
# CI step: the README's two set-up commands on a fresh Debian 12. Makes a
# minimal root with debootstrap from the registry this machine's apt
# sources name, clones this checkout's HEAD into root's home folder there
# (mode 700, so the tests that drop rights must cope with it), and runs
# `./setup demo` and `./setup test` in it as root through chroot, with
# nothing installed beforehand: the commands install what they need.
# Everything is unmounted and removed afterwards, also on failure.
#
# Each line of the commands' output is stamped with the seconds since the
# step began. The browser, Slurm and Wine tests skip in that root.
#
#   FRESH_MACHINE_KEEP=1   leave the root in build/fresh-machine (unmounted)
set -euo pipefail
cd "$(dirname "$0")/.."

./setup install fresh

suite=bookworm
work=$PWD/build/fresh-machine
root=$work/root
home=/root
clone=$home/parameter-study-tools

# The first registry of the apt sources that serves the suite itself, from
# the one-line form (sources.list) or the deb822 form (*.sources).
registry() {
  local files=() file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] && files+=("$file")
  done
  if [ ${#files[@]} -gt 0 ]; then
    awk -v suite="$suite" '$1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) == suite) print $i
      }' "${files[@]}"
  fi
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    # Stanzas are separated by blank lines; a field may hold several words.
    awk -v suite="$suite" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && enabled != "no") {
          split(uris, each, " "); print each[1]
        }
        types = suites = uris = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      tolower($1) == "types:"   { $1 = ""; types = substr($0, 2) }
      tolower($1) == "suites:"  { $1 = ""; suites = substr($0, 2) }
      tolower($1) == "uris:"    { $1 = ""; uris = substr($0, 2) }
      tolower($1) == "enabled:" { enabled = tolower($2) }
      END { flush() }' "$file"
  done
}
mirror=$(registry | head -n 1)
if [ -z "$mirror" ]; then
  echo "fresh_machine.sh: no apt source of this machine serves $suite" >&2
  exit 1
fi

# Mounted in this order, unmounted in the reverse one.
mounts=()
mount_into_root() {  # mount_into_root TARGET MOUNT-ARGUMENTS...
  local target=$root$1
  shift
  mkdir -p "$target"
  mount "$@" "$target"
  mounts+=("$target")
}

# Whether anything is still mounted at or below the root.
mounted_below_root() {
  awk -v root="$root" '$2 == root || index($2, root "/") == 1 { found = 1 } END { exit !found }' /proc/mounts
}

# Ends the processes still running in the root (a test's leftover, say),
# each by its id.
end_processes_in_root() {
  local link pid
  for link in /proc/[0-9]*/root; do
    pid=${link#/proc/}
    pid=${pid%/root}
    if [ "$(readlink "$link" 2>/dev/null)" = "$root" ]; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
}

clean_up() {
  local i
  end_processes_in_root
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
    umount "${mounts[i]}" || umount --lazy "${mounts[i]}" || true
  done
  # Never remove a root that still holds the machine's own /dev or /proc.
  if mounted_below_root; then
    echo "fresh_machine.sh: something is still mounted in $root; it is left there" >&2
    grep -F " $root" /proc/mounts >&2 || true
    return 1
  fi
  if [ -z "${FRESH_MACHINE_KEEP:-}" ]; then
    rm -rf --one-file-system "$work"
  fi
}
trap clean_up EXIT
trap "exit 130" INT TERM

# Each line prefixed with the seconds since the step began.
started=$SECONDS
stamped() {
  local line
  while IFS= read -r line; do
    printf '[%4d s] %s\n' $((SECONDS - started)) "$line"
  done
}

# Runs a command in the root as root, in the clone, with the environment
# of a fresh login rather than this machine's.
in_root() {
  # shellcheck disable=SC2016  # $1 and $@ are the inner shell's
  chroot "$root" /usr/bin/env -i HOME="$home" USER=root LOGNAME=root TERM=dumb \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$clone" "$@"
}

# Times one step; its output stamped.
timings=()
timed() {  # timed NAME COMMAND...
  local name=$1 begin=$SECONDS
  shift
  echo "== $name"
  "$@" 2>&1 | stamped
  timings+=("$(printf '%-22s %4d s' "$name" $((SECONDS - begin)))")
}

if mounted_below_root; then
  echo "fresh_machine.sh: $root is in use (mounted); clean it up first" >&2
  exit 1
fi
rm -rf --one-file-system "$work"
mkdir -p "$work"

timed "debootstrap ($suite)" debootstrap --variant=minbase "$suite" "$root" "$mirror"
timed "clone of HEAD" git clone --quiet --no-hardlinks "$PWD" "$root$clone"
chmod 700 "$root$home"
cp /etc/resolv.conf "$root/etc/resolv.conf"

mount_into_root /proc -t proc proc
mount_into_root /sys -t sysfs sysfs
mount_into_root /dev --bind /dev
mount_into_root /dev/pts --bind /dev/pts
if mountpoint -q /dev/shm; then
  mount_into_root /dev/shm --bind /dev/shm
fi

timed "./setup demo" in_root ./setup demo
timed "./setup test" in_root ./setup test

echo "fresh_machine.sh: the README's two commands passed on a fresh $suite root (mirror $mirror):"
printf '    %s\n' "${timings[@]}"
