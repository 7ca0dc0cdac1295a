#!/bin/bash
# Run in the folder of submit.sh once the printouts of failed tasks are mended:
#   ./resubmit.sh ARRAY_JOB_ID [tasks at once]
# Submits again only the tasks of the array job that failed (their indices
# from failed_tasks.sh), then the final job once they have ended. Waits for
# the final job and ends with its exit status.
set -euo pipefail
at_once=${2:-50}
failed=$(./failed_tasks.sh "$1")
if [ -z "$failed" ]; then
  echo "No task of job $1 failed"
  exit 0
fi
array_job=$(sbatch --parsable --array="${failed}%${at_once}" parse.sbatch)
echo "Parse tasks: job ${array_job}, tasks ${failed}"
exec sbatch --wait --dependency="afterany:${array_job}" final.sbatch
