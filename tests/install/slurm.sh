#!/usr/bin/env bash
# The Slurm job-array script that docs/several-machines.md shows, on a real
# Slurm: a cluster of this one machine (slurmctld and slurmd of Debian's
# slurm-wlm, authenticated by munge), with its configuration, keys, state
# and logs in a scratch folder, started here and stopped at the end. The
# array is submitted with sbatch as the page says; every DXF must be the one
# a single run writes, and a task whose picture cannot be read fails while
# the other pictures of that task are still converted.
# Exits 77 (skipped) only when Slurm cannot start here: not installed, not
# root (slurmd starts the jobs), or its daemons do not come up.
#   slurm.sh SOURCE-DIR LINOGRAPH
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
src="$(cd "$1" && pwd)"
export PATH="$(cd "$(dirname "$2")" && pwd):$PATH:/usr/sbin:/sbin"

skip() {
    echo "SKIP: $*" >&2
    exit 77
}
for tool in slurmctld slurmd sbatch sinfo scontrol munged mungekey; do
    command -v "$tool" >/dev/null || skip "$tool is not installed (Debian slurm-wlm and munge; scripts/setup installs them)"
done
[[ $(id -u) -eq 0 ]] || skip "slurmd must run as root to start the jobs of the array"

# The daemons started here, stopped by their process ids at the end.
pids=()
stop_daemons() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$scratch"
}
trap stop_daemons EXIT

# Two free ports for slurmctld and slurmd (other tests may run Slurm too).
read -r ctld_port node_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
host="$(hostname -s)"
conf_dir="$scratch/slurm"
mkdir -p "$conf_dir/state" "$conf_dir/spool" "$conf_dir/log"
mkdir -m 700 "$scratch/munge"
mungekey --create --keyfile "$scratch/munge/munge.key" >/dev/null 2>&1 || skip "mungekey cannot make a key"
chmod 600 "$scratch/munge/munge.key"
socket="$scratch/munge/munge.socket"
munged --force --socket="$socket" --key-file="$scratch/munge/munge.key" --pid-file="$scratch/munge/munged.pid" \
    --log-file="$scratch/munge/munged.log" --seed-file="$scratch/munge/munged.seed" >/dev/null 2>&1 ||
    skip "munged does not start: $(tail -3 "$scratch/munge/munged.log" 2>/dev/null)"
pids+=("$(cat "$scratch/munge/munged.pid")")

# --mem=2G of the script asks for memory the node must declare.
memory_mb=$(($(awk '/^MemTotal:/ { print $2 }' /proc/meminfo) / 1024 - 512))
export SLURM_CONF="$conf_dir/slurm.conf"
cat >"$SLURM_CONF" <<EOF
ClusterName=linograph-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$conf_dir/state
SlurmdSpoolDir=$conf_dir/spool
SlurmctldPidFile=$conf_dir/slurmctld.pid
SlurmdPidFile=$conf_dir/slurmd.pid
SlurmctldLogFile=$conf_dir/log/slurmctld.log
SlurmdLogFile=$conf_dir/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
ReturnToService=2
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=$memory_mb State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
slurmctld -D -f "$SLURM_CONF" >"$conf_dir/log/slurmctld.out" 2>&1 &
pids+=($!)
slurmd -D -f "$SLURM_CONF" -N "$host" >"$conf_dir/log/slurmd.out" 2>&1 &
pids+=($!)
up=""
for _ in $(seq 100); do
    if [[ "$(sinfo -h -N -o %t 2>/dev/null)" == idle* ]]; then up=1; break; fi
    sleep 0.2
done
[[ -n "$up" ]] || skip "the Slurm daemons did not come up: $(tail -2 "$conf_dir/log/slurmctld.log" "$conf_dir/log/slurmd.log" 2>&1 | tr '\n' ' ')"
echo "Slurm is up: node $host, slurmctld on port $ctld_port"

sample_pictures "$src" "$scratch/originals"
single_runs "$scratch/originals" "$scratch/single"

# The array, one picture a task, submitted with the page's own command.
page="$src/docs/several-machines.md"
sbatch_script="$src/data/linograph-array.sbatch"
usage='sbatch --array=1-$(wc -l < pictures.txt)%100 linograph-array.sbatch pictures.txt dxf --outline'
check "the page shows the script's own sbatch command" grep -q -F -- "$usage" "$page"
check "the script still names that command" grep -q -F -- "$usage" "$sbatch_script"
work="$scratch/job"
mkdir -p "$work"
cp "$sbatch_script" "$work/"
(cd "$scratch/originals" && ls -1 | sed "s|^|$scratch/originals/|") >"$work/pictures.txt"
check "three pictures listed" test "$(wc -l <"$work/pictures.txt")" -eq 3
# --wait: sbatch returns when every task has ended, with the highest status.
(cd "$work" && eval "timeout 100 ${usage/sbatch /sbatch --wait --quiet }") >"$scratch/sbatch.out" 2>&1
status=$?
check "the array ended without a failed task (status $status: $(cat "$scratch/sbatch.out"))" test "$status" -eq 0
for p in "$scratch/originals"/*; do
    name="${p##*/}"
    check "Slurm: $name converted as a single run does" \
        cmp -s "$scratch/single/${name%.*}.dxf" "$work/dxf/${name%.*}.dxf"
done
check "Slurm: nothing else written" test "$(ls "$work/dxf" | wc -l)" -eq 3
check "Slurm: one log a task" test "$(ls "$work"/linograph-*_*.log 2>/dev/null | wc -l)" -eq 3

# Two pictures a task, the first one no picture: that task fails, Slurm
# says so, and its second picture is converted all the same.
echo "not a picture" >"$scratch/broken.png"
work="$scratch/job2"
mkdir -p "$work"
cp "$sbatch_script" "$work/"
printf '%s\n' "$scratch/broken.png" "$scratch/originals/drawing.png" "$scratch/originals/scan.jpg" >"$work/bad.txt"
(cd "$work" && timeout 100 sbatch --wait --quiet --array=1-2 --export=ALL,PER_TASK=2 linograph-array.sbatch \
    bad.txt dxf2 --outline) >"$scratch/sbatch2.out" 2>&1
status=$?
check "Slurm: the array with an unreadable picture fails (status $status)" test "$status" -ne 0
check "Slurm: the readable picture of the failed task is still converted" \
    cmp -s "$scratch/single/drawing.dxf" "$work/dxf2/drawing.dxf"
check "Slurm: the picture of the other task is converted" cmp -s "$scratch/single/scan.dxf" "$work/dxf2/scan.dxf"
check "Slurm: no DXF for the unreadable picture" test ! -e "$work/dxf2/broken.dxf"
check "Slurm: the failed task's log names the picture" grep -q -s "broken.png" "$work"/linograph-*_1.log
check "Slurm: the other task's log does not" test -z "$(grep -l -s "broken.png" "$work"/linograph-*_2.log)"

finish
