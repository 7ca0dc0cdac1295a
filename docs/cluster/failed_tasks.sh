#!/bin/bash
# The indices of the tasks of an array job that did not end with exit status
# 0, from the job completion file, as a list for sbatch's --array (empty when
# none failed):
#   ./failed_tasks.sh ARRAY_JOB_ID [job completion file]
# The file is the one that `scontrol show config` names as JobCompLoc.
set -euo pipefail
file=${2:-$(scontrol show config | sed -n 's/^JobCompLoc *= *//p')}
awk -v job="$1" '
  { delete f; for (i = 1; i <= NF; i++) { n = index($i, "="); f[substr($i, 1, n - 1)] = substr($i, n + 1) } }
  f["ArrayJobId"] == job && f["ExitCode"] != "0:0" { print f["ArrayTaskId"] }' "$file" |
  sort -n | uniq | paste -sd, -
