#!/usr/bin/env bash
# The cluster recipe of docs/batch.md on a real one-node Slurm started for the
# test: the scripts of docs/cluster (the ones the document shows) parse a few
# fixture printouts and a broken one in a job array and make the summary and
# the average in the job that depends on it; then the failed task is
# resubmitted alone, and two tasks write one product at the same time.
#
#   tests/cluster/slurm_array.sh [build folder, default build]
#
# Installs Debian's slurmctld, slurmd, slurm-client and munge when missing,
# starts munged, slurmctld and slurmd from a configuration in a temporary
# folder (no systemd, no accounting database, job completions logged to a
# file) and stops every daemon it started, by its process id, on exit.
# Exit status: 0 passed, 1 failed, 77 skipped (not root, packages not
# installable, fixtures or Python readers missing), with "SKIPPED: reason".
set -uo pipefail

SKIP=77
repo=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$repo" && realpath -m "${1:-build}")
fixtures=${TW_FIXTURES_DIR:-$repo/../shared/fixtures/printouts}
started_at=$(date +%s.%N)

skip() { echo "SKIPPED: $*"; exit "$SKIP"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
die() { echo "FAIL: $*"; exit 1; }

# The scripts run here are the ones the document shows.
python3 "$repo/tests/cluster/doc_scripts.py" "$repo" || die "docs/batch.md does not show the scripts of docs/cluster as they are"
[ "$(id -u)" -eq 0 ] || skip "not root (Slurm's daemons run as root here)"
[ -d "$fixtures" ] || skip "no fixture printouts at $fixtures"
[ -x "$build/tarnwick" ] || die "no $build/tarnwick (run ./run-tests first)"
/usr/bin/python3 -c 'import h5py, openpyxl' 2>/dev/null || skip "/usr/bin/python3 lacks h5py or openpyxl"

# --- Packages ---------------------------------------------------------------
need_packages() {
    local c
    for c in slurmctld slurmd sbatch sinfo scontrol squeue scancel munged munge unmunge; do
        command -v "$c" >/dev/null 2>&1 || return 0
    done
    return 1
}
if need_packages; then
    command -v apt-get >/dev/null 2>&1 || skip "Slurm is not installed and there is no apt-get"
    echo "Installing slurmctld slurmd slurm-client munge"
    # The packages' scripts must not start the system's daemons: where no
    # policy says so already, one refuses every start for the installation.
    policy=/usr/sbin/policy-rc.d
    own_policy=0
    if [ ! -e "$policy" ]; then
        trap 'rm -f "$policy"' EXIT
        printf '#!/bin/sh\nexit 101\n' > "$policy" && chmod 755 "$policy" && own_policy=1
    fi
    (apt-get update -qq || true) >/dev/null 2>&1
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=300 \
        --no-install-recommends slurmctld slurmd slurm-client munge >/dev/null 2>&1
    status=$?
    [ "$own_policy" -eq 1 ] && rm -f "$policy"
    [ "$status" -eq 0 ] || skip "apt-get could not install slurmctld slurmd slurm-client munge"
    need_packages && skip "the Slurm and MUNGE programs are still missing after the installation"
fi

# --- The cluster's folder and its end ---------------------------------------
tmp=$(mktemp -d /tmp/tw-slurm.XXXXXX)
chmod 755 "$tmp"
daemon_pids=()
cleanup() {
    local pid n
    if [ -n "${SLURM_CONF:-}" ] && [ -e "$tmp/slurmctld.ready" ]; then
        # Jobs still running (after a failure) end before their daemons.
        scancel --quiet --user=root >/dev/null 2>&1
        for n in $(seq 20); do
            [ -z "$(squeue -h -o %i 2>/dev/null)" ] && break
            sleep 0.5
        done
    fi
    for pid in "${daemon_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null
    done
    for pid in "${daemon_pids[@]}"; do
        for n in $(seq 50); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.2
        done
        kill -KILL "$pid" 2>/dev/null && echo "killed daemon $pid"
        wait "$pid" 2>/dev/null
    done
    if [ -n "${TW_KEEP_SLURM_DIR:-}" ]; then
        echo "Kept $tmp"
    else
        rm -rf "$tmp"
    fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# --- MUNGE on a private socket ----------------------------------------------
mkdir -m 755 "$tmp/munge"
mungekey --create --keyfile="$tmp/munge/munge.key" 2>/dev/null ||
    { dd if=/dev/urandom of="$tmp/munge/munge.key" bs=1024 count=1 2>/dev/null && chmod 600 "$tmp/munge/munge.key"; }
socket="$tmp/munge/munge.socket"
munged --foreground --socket="$socket" --key-file="$tmp/munge/munge.key" \
    --pid-file="$tmp/munge/munged.pid" --log-file="$tmp/munge/munged.log" \
    --seed-file="$tmp/munge/munged.seed" 2>/dev/null &
daemon_pids+=($!)
for n in $(seq 50); do [ -S "$socket" ] && break; sleep 0.1; done
munge --socket="$socket" -n 2>/dev/null | unmunge --socket="$socket" >/dev/null 2>&1 ||
    die "munged did not answer on $socket: $(cat "$tmp/munge/munged.log" 2>/dev/null)"

# --- The one-node configuration ---------------------------------------------
host=$(hostname -s)
cpus=$(nproc)
memory=$(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo)
ctld_port=$(free_port)
slurmd_port=$(free_port)
while [ "$slurmd_port" = "$ctld_port" ]; do slurmd_port=$(free_port); done
mkdir -p "$tmp/state" "$tmp/spool"
export SLURM_CONF="$tmp/slurm.conf"
cat > "$SLURM_CONF" <<EOF
ClusterName=tarnwick-test
SlurmctldHost=${host}(127.0.0.1)
SlurmctldPort=${ctld_port}
SlurmdPort=${slurmd_port}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=${socket}
StateSaveLocation=${tmp}/state
SlurmdSpoolDir=${tmp}/spool
SlurmctldPidFile=${tmp}/slurmctld.pid
SlurmdPidFile=${tmp}/slurmd.pid
SlurmctldLogFile=${tmp}/slurmctld.log
SlurmdLogFile=${tmp}/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/backfill
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/filetxt
JobCompLoc=${tmp}/jobcomp.txt
ReturnToService=2
# Finished jobs stay known for 16 s: sbatch --wait then asks every 8 s
# (with the default of 300 s it waits 2, 8, then 32 s between questions).
MinJobAge=16
SlurmdTimeout=60
NodeName=${host} NodeAddr=127.0.0.1 CPUs=${cpus} RealMemory=${memory} State=UNKNOWN
PartitionName=main Nodes=${host} Default=YES MaxTime=INFINITE State=UP
EOF

slurmctld -D -c -f "$SLURM_CONF" > "$tmp/slurmctld.out" 2>&1 &
daemon_pids+=($!)
slurmd -D -f "$SLURM_CONF" > "$tmp/slurmd.out" 2>&1 &
daemon_pids+=($!)
touch "$tmp/slurmctld.ready"

state=""
for _ in $(seq 120); do
    state=$(sinfo -h -n "$host" -o %T 2>/dev/null)
    [ "$state" = "idle" ] && break
    sleep 0.5
done
if [ "$state" != "idle" ]; then
    echo "--- slurmctld log"; tail -20 "$tmp/slurmctld.log" "$tmp/slurmctld.out" 2>/dev/null
    echo "--- slurmd log"; tail -20 "$tmp/slurmd.log" "$tmp/slurmd.out" 2>/dev/null
    die "the node $host did not become idle (state '${state}')"
fi
echo "Slurm $(sinfo --version | awk '{ print $2 }') on $host: $cpus CPUs, node idle after $(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $started_at }") s"

# The tasks find tarnwick on their path and keep their log files here.
export PATH="$build:$PATH"
export XDG_DATA_HOME="$tmp/xdg"
python=/usr/bin/python3
checks="$repo/tests/cluster/slurm_checks.py"

# A field of a job's line in the job completion file: by job id, or by
# array job id and task index.
jobcomp_field() {  # field, job id [, task index]
    awk -v f="$1=" -v id="$2" -v task="${3:-}" '
        { delete v; for (i = 1; i <= NF; i++) { n = index($i, "="); v[substr($i, 1, n)] = substr($i, n + 1) } }
        task == "" && v["JobId="] == id && v["ArrayJobId="] == "" { out = v[f] }
        task != "" && v["ArrayJobId="] == id && v["ArrayTaskId="] == task { out = v[f] }
        END { print out }' "$tmp/jobcomp.txt"
}
failed_tasks() { "$repo/docs/cluster/failed_tasks.sh" "$1" "$tmp/jobcomp.txt"; }
section() { echo; echo "=== $* ($(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $started_at }") s) ==="; }

# --- The recipe --------------------------------------------------------------
run="$tmp/run"
mkdir -p "$run"
good=(normal-41.PRN normal-41GF.OUT)
for f in "${good[@]}"; do cp "$fixtures/$f" "$run/" || die "fixture $f missing"; done
# A printout cut short in its input forms.
head -c 20000 "$fixtures/normal-41.PRN" > "$run/cut-short.PRN"
printf '%s\n' "$run/normal-41.PRN" "$run/cut-short.PRN" "$run/normal-41GF.OUT" > "$run/printouts.txt"
broken_index=1
cp "$repo"/docs/cluster/* "$run/"

section "Recipe: ./submit.sh $cpus ($(wc -l < "$run/printouts.txt") printouts, one cut short)"
(cd "$run" && timeout 180 ./submit.sh "$cpus") > "$tmp/submit.out" 2>&1
submit_status=$?
cat "$tmp/submit.out"
array_job=$(sed -n 's/^Parse tasks: job \([0-9]*\),.*/\1/p' "$tmp/submit.out")
final_job=$(sed -n 's/^Submitted batch job \([0-9]*\)$/\1/p' "$tmp/submit.out" | tail -1)
[ -n "$array_job" ] && [ -n "$final_job" ] || die "submit.sh printed no job ids"

echo "Outcome from the job completion file:"
mapfile -t listed < "$run/printouts.txt"
for i in "${!listed[@]}"; do
    st=$(jobcomp_field JobState "$array_job" "$i")
    ex=$(jobcomp_field ExitCode "$array_job" "$i")
    echo "  task ${array_job}_$i ($(basename "${listed[$i]}")): $st, exit status ${ex%%:*}"
    task_status[$i]=${ex%%:*}
done
st=$(jobcomp_field JobState "$final_job")
ex=$(jobcomp_field ExitCode "$final_job")
echo "  final job $final_job: $st, exit status ${ex%%:*}"
echo "  sbatch --wait (submit.sh): exit status $submit_status"

for i in "${!listed[@]}"; do
    [ "$i" -eq "$broken_index" ] && continue
    [ "${task_status[$i]:-x}" = 0 ] && pass "task $i ended with 0" || fail "task $i ended with '${task_status[$i]:-}'"
done
[ "${task_status[$broken_index]:-x}" = 1 ] && pass "the cut-short printout's task ended with 1" ||
    fail "the cut-short printout's task ended with '${task_status[$broken_index]:-}', not 1"
[ "${ex%%:*}" = 1 ] && pass "the final job ended with 1" || fail "the final job ended with '${ex%%:*}', not 1"
[ "$submit_status" -ne 0 ] && pass "sbatch --wait reports the failure ($submit_status)" || fail "sbatch --wait reported 0"

broken_log="$run/logs/tw-parse-${array_job}_${broken_index}"
echo "The cut-short printout's task's logs:"
for f in "$broken_log.out" "$broken_log.err"; do
    echo "  $(basename "$f"):"
    sed 's/^/  | /' "$f"
done
grep -q "Processing stopped: Cannot find Form 12!" "$broken_log.err" && pass "its log holds the reason" ||
    fail "the reason is not in $broken_log.err"
grep -q "^Run msg: Parsing data from cut-short.PRN.$" "$broken_log.out" ||
    fail "the task's standard output lacks its status lines"

final_err="$run/logs/tw-final-${final_job}.err"
echo "The final job's errors ($(basename "$final_err")):"
sed -n '/^Errors$/,/^Processing finished/p' "$final_err" | sed 's/^/  | /'
grep -F "Read Output Failed" "$run/logs/tw-final-${final_job}.out" | sed 's/^/  | /'
grep -qF "cut-short: Error parsing file - Neither $run/cut-short.h5 nor" "$final_err" &&
    grep -qx "Run msg: cut-short: Read Output Failed" "$run/logs/tw-final-${final_job}.out" &&
    pass "the final job names the missing input" || fail "the final job does not name $run/cut-short.h5"

"$python" "$checks" products "$run" normal-41 normal-41GF && pass "H5 files and products read back" ||
    fail "H5 files or products did not read back"

# --- Resubmitting only the failed tasks -------------------------------------
section "Resubmission of the failed tasks"
failed=$(cd "$run" && ./failed_tasks.sh "$array_job")
echo "./failed_tasks.sh $array_job: '$failed'"
[ "$failed" = "$broken_index" ] && pass "only task $broken_index failed" || fail "failed tasks '$failed', not '$broken_index'"
(cd "$run" && timeout 120 sbatch --wait --array="$failed" parse.sbatch) > "$tmp/resubmit.out" 2>&1
status=$?
echo "sbatch --wait --array=$failed parse.sbatch, the printout still cut short: exit status $status"
[ "$status" -eq 1 ] && pass "sbatch --wait reports the failed task" || fail "sbatch --wait gave $status, not 1"
# The printout mended, the failed task resubmitted and the products made again.
cp "$fixtures/normal-41.PRN" "$run/cut-short.PRN"
(cd "$run" && timeout 120 ./resubmit.sh "$array_job" "$cpus") > "$tmp/resubmit.out" 2>&1
status=$?
cat "$tmp/resubmit.out"
again_job=$(sed -n 's/^Parse tasks: job \([0-9]*\),.*/\1/p' "$tmp/resubmit.out")
final_job=$(sed -n 's/^Submitted batch job \([0-9]*\)$/\1/p' "$tmp/resubmit.out" | tail -1)
echo "  task ${again_job}_$broken_index: $(jobcomp_field JobState "$again_job" "$broken_index"), exit status $(jobcomp_field ExitCode "$again_job" "$broken_index" | cut -d: -f1)"
echo "  final job $final_job: $(jobcomp_field JobState "$final_job"), exit status $(jobcomp_field ExitCode "$final_job" | cut -d: -f1)"
echo "  sbatch --wait (resubmit.sh): exit status $status"
[ "$status" -eq 0 ] && [ -z "$(cd "$run" && ./failed_tasks.sh "$again_job")" ] &&
    pass "the resubmitted task and the final job end with 0" || fail "resubmit.sh ended with $status"
"$python" "$checks" products "$run" cut-short normal-41 normal-41GF && pass "the products now hold all three runs" ||
    fail "the products of the mended sweep did not read back"

# --- Two tasks writing one product at the same time -------------------------
# One printout on every line of an array of 8 tasks: every task writes the
# same H5 file, as many at once as the node has processors. In the second
# round the odd tasks run as if on another node (their own host name and
# process id namespace), as a task resubmitted while its first attempt still
# runs elsewhere. A watcher notes the tarnwick processes and the temporary
# product files it sees at one moment; a round is tried again (at most
# three times) until two writers' temporary files were there together.
section "Tasks writing one product at the same time"
same="$tmp/same"
mkdir -p "$same"
cp "$fixtures/openses-long-3900s.OUT" "$same/"
for i in $(seq 8); do echo "$same/openses-long-3900s.OUT"; done > "$same/printouts.txt"
cp "$repo/docs/cluster/parse.sbatch" "$same/"
for round in same-node other-node; do
    places=1
    [ "$round" = other-node ] && places=2
    for attempt in 1 2 3; do
        rm -rf "$same/logs" "$same"/*.h5
        mkdir -p "$same/logs"
        "$python" "$checks" watch "$same" "$tmp/watch.json" & watcher=$!
        if [ "$round" = same-node ]; then
            (cd "$same" && timeout 120 sbatch --wait --array=0-7 parse.sbatch) > "$tmp/same.out" 2>&1
        else
            (cd "$same" && timeout 120 sbatch --wait --array=0-7 --job-name=tw-parse \
                --output='logs/%x-%A_%a.out' --error='logs/%x-%A_%a.err' --wrap '
if [ $((SLURM_ARRAY_TASK_ID % 2)) = 1 ]; then
    exec unshare --uts --pid --mount --fork --mount-proc bash -c "hostname tw-other-node && exec bash parse.sbatch"
fi
exec bash parse.sbatch') > "$tmp/same.out" 2>&1
        fi
        status=$?
        kill "$watcher" 2>/dev/null; wait "$watcher" 2>/dev/null
        job=$(sed -n 's/^Submitted batch job \([0-9]*\)$/\1/p' "$tmp/same.out")
        "$python" "$checks" overlap "$tmp/watch.json" "$places" > "$tmp/overlap.txt"
        overlap_status=$?
        [ "$overlap_status" -eq 0 ] && break
        echo "  ($round, attempt $attempt: no two writers' temporary files seen together; again)"
    done
    echo "$round: sbatch --wait --array=0-7 exit status $status"
    for i in $(seq 0 7); do
        echo "  task ${job}_$i: $(jobcomp_field JobState "$job" "$i"), exit status $(jobcomp_field ExitCode "$job" "$i" | cut -d: -f1)"
    done
    sed 's/^/  /' "$tmp/overlap.txt"
    [ "$overlap_status" -eq 0 ] && pass "$round: writers ran and wrote at the same time" ||
        fail "$round: no two writers were seen writing at the same time"
    [ "$status" -eq 0 ] && [ -z "$(failed_tasks "$job")" ] && pass "$round: every task ended with 0" ||
        fail "$round: sbatch --wait gave $status, failed tasks '$(failed_tasks "$job")'"
    left=$(find "$same" -maxdepth 1 -name '.*.tw-part-*')
    [ -z "$left" ] && pass "$round: no temporary file left" || fail "$round: temporary files left: $left"
    "$python" "$checks" h5 "$same/openses-long-3900s.h5" && pass "$round: the product is complete" ||
        fail "$round: the product does not read back"
done

elapsed=$(awk "BEGIN { printf \"%.1f\", $(date +%s.%N) - $started_at }")
echo
if [ "$failures" -eq 0 ]; then
    echo "Slurm job array: passed in $elapsed s"
    exit 0
fi
echo "Slurm job array: $failures failure(s) in $elapsed s"
echo "--- slurmctld log"; tail -15 "$tmp/slurmctld.log"
echo "--- slurmd log"; tail -15 "$tmp/slurmd.log"
exit 1
