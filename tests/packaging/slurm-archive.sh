#!/bin/sh
# telvarin-archive on a one-node Slurm cluster of its own: its configuration,
# state, logs, munge key and socket live in a temporary folder, the daemons
# run as the current user and are stopped at the end, whatever happens.
# About 40 streams in several containers are checked by a job array; the
# merged summary.json must equal the merge of one --each run of the list.
# Exits 77 (skipped) when the daemons cannot start here.
# Usage: slurm-archive.sh TELVARIN_REPORT TELVARIN_ARCHIVE FFMPEG
set -u
report=$1
archive=$2
ffmpeg=$3
skip=77

work=$(mktemp -d "${TMPDIR:-/tmp}/telvarin-slurm.XXXXXX") || exit 1
pids=""
stop() {
    for pid in $pids; do
        kill "$pid" 2> /dev/null
    done
    for pid in $pids; do
        # Wait for each to go, so that nothing holds the folder.
        n=0
        while kill -0 "$pid" 2> /dev/null && [ $n -lt 50 ]; do
            sleep 0.1
            n=$((n + 1))
        done
        kill -9 "$pid" 2> /dev/null
    done
    rm -rf "$work"
}
trap stop EXIT
trap 'exit 1' HUP INT TERM

skipping() {
    echo "SKIPPED: $*"
    for log in "$work"/*.log; do
        [ -f "$log" ] && { echo "--- $log"; tail -n 15 "$log"; }
    done
    exit $skip
}

for daemon in munged slurmctld slurmd sbatch squeue scontrol; do
    command -v $daemon > /dev/null 2>&1 || skipping "$daemon is not installed"
done

# The archive: the same short encodes in four containers, a DVD title set
# in two parts, cut files without an end and a file that is not video.
mkdir -p "$work/archive/dvd"
started=$(date +%s)
i=0
while [ $i -lt 8 ]; do
    # One encoder run writes the four containers of one source.
    a=$work/archive/s$i
    set -- -c:v mpeg2video
    [ $((i % 3)) -eq 0 ] || set -- "$@" -flags +ilme+ildct -top $((i % 2))
    "$ffmpeg" -loglevel error -y -t 0.$((2 + i % 5)) -f lavfi -i testsrc=size=176x144:rate=25 \
        "$@" "$a.m2v" "$@" -f mpegts "$a.ts" "$@" -f mpegts -mpegts_m2ts_mode 1 "$a.m2ts" "$@" -f vob "$a.mpg" ||
        exit 1
    head -c 3000 "$a.m2v" > "$work/archive/cut$i.m2v"
    i=$((i + 1))
done
"$ffmpeg" -loglevel error -y -f lavfi -i testsrc=size=176x144:rate=25 -t 0.4 -c:v mpeg2video -f vob \
    "$work/archive/dvd/VTS_01_1.VOB" || exit 1
cp "$work/archive/dvd/VTS_01_1.VOB" "$work/archive/dvd/VTS_01_2.VOB"
echo "not video" > "$work/archive/notes.ts"
: > "$work/archive/empty.mpg"
find "$work/archive" -type f | sort > "$work/list"
echo "$(wc -l < "$work/list") files listed in $(($(date +%s) - started)) seconds"


# munge: a key and a socket of our own.
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/out"
chmod 700 "$work/munge"
dd if=/dev/urandom of="$work/munge/munge.key" bs=1024 count=1 2> /dev/null
chmod 600 "$work/munge/munge.key"
socket=$work/munge/munge.socket
munged --foreground --force --key-file="$work/munge/munge.key" --socket="$socket" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munged.log" --seed-file="$work/munge/seed" \
    > "$work/munged.out.log" 2>&1 &
pids="$pids $!"

# Ports from the process id, away from the usual ones.
base=$((20000 + ($$ % 20000) * 2))
host=$(hostname -s)
user=$(id -un)
cpus=2
cat > "$work/slurm.conf" << CONF
ClusterName=telvarintest
SlurmctldHost=$host(127.0.0.1)
SlurmUser=$user
SlurmdUser=$user
SlurmctldPort=$base
SlurmdPort=$((base + 1))
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SwitchType=switch/none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
ReturnToService=2
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MaxArraySize=1001
SlurmctldTimeout=30
SlurmdTimeout=30
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1000 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
SLURM_CONF=$work/slurm.conf
export SLURM_CONF

n=0
until [ -S "$socket" ]; do
    sleep 0.2
    n=$((n + 1))
    [ $n -lt 50 ] || skipping "munged did not start"
done
up=$(date +%s)
slurmctld -D -i -f "$SLURM_CONF" > "$work/slurmctld.out.log" 2>&1 &
pids="$pids $!"
slurmd -D -f "$SLURM_CONF" -N "$host" > "$work/slurmd.out.log" 2>&1 &
pids="$pids $!"
n=0
until scontrol show node "$host" 2> /dev/null | grep -q 'State=IDLE'; do
    sleep 0.5
    n=$((n + 1))
    [ $n -lt 60 ] || skipping "slurmctld and slurmd did not bring the node up"
done

echo "cluster up in $(($(date +%s) - up)) seconds"
cd "$work/out" || exit 1
TELVARIN_REPORT=$report "$archive" "$work/list" "$work/out" 3 > "$work/submitted" || {
    cat "$work/submitted"
    exit 1
}
cat "$work/submitted"
merge=$(sed -n 's/^merge job \([0-9]*\):.*/\1/p' "$work/submitted")
[ -n "$merge" ] || { echo "no merge job id printed"; exit 1; }
n=0
while squeue -h -j "$merge" 2> /dev/null | grep -q .; do
    sleep 0.5
    n=$((n + 1))
    [ $n -lt 180 ] || { echo "the merge job did not end in 90 seconds"; squeue; exit 1; }
done
for log in "$work"/out/logs/*.log; do
    [ -s "$log" ] && { echo "--- $log"; cat "$log"; }
done
[ -f "$work/out/summary.json" ] || { echo "no summary.json"; ls -l "$work/out"; exit 1; }
echo "merged $(($(date +%s) - up)) seconds after the cluster started"
cat "$work/out/summary.txt"

# The same list on this machine.
"$report" --each --json -j 2 --files-from "$work/list" > "$work/whole.jsonl"
"$report" --merge --json "$work/whole.jsonl" > "$work/whole-summary.json"
if ! cmp "$work/out/summary.json" "$work/whole-summary.json"; then
    diff "$work/out/summary.json" "$work/whole-summary.json"
    exit 1
fi
grep -q '"streams": 43,' "$work/out/summary.json" || { echo "not 43 streams"; exit 1; }
echo "summary.json of the job array equals the single-machine run"
