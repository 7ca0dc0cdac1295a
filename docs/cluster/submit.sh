#!/bin/bash
# Run in the folder of printouts.txt, parse.sbatch and final.sbatch:
#   ./submit.sh [tasks at once]
# One parse task per line of printouts.txt, at most the given number at once
# (50 when not given), then the final job once every task has ended. Waits
# for the final job and ends with its exit status.
set -euo pipefail
at_once=${1:-50}
mkdir -p logs
last=$(( $(wc -l < printouts.txt) - 1 ))
array_job=$(sbatch --parsable --array="0-${last}%${at_once}" parse.sbatch)
echo "Parse tasks: job ${array_job}, tasks 0-${last}"
exec sbatch --wait --dependency="afterany:${array_job}" final.sbatch
