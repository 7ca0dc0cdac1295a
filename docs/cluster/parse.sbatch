#!/bin/bash
#SBATCH --job-name=tw-parse
#SBATCH --cpus-per-task=1
#SBATCH --mem=2G
#SBATCH --time=00:30:00
#SBATCH --output=logs/%x-%A_%a.out
#SBATCH --error=logs/%x-%A_%a.err
set -euo pipefail

# Task i parses line i + 1 of printouts.txt.
printout=$(sed -n "$((SLURM_ARRAY_TASK_ID + 1))p" printouts.txt)
exec tarnwick --batch --settings \
  "{'ses_output_str': [r'${printout}'], 'file_type': 'output_file', 'output': ['H5_file'], 'conversion': '', 'simtime': -1}"
