#!/bin/bash
#SBATCH --job-name=tw-final
#SBATCH --cpus-per-task=1
#SBATCH --mem=2G
#SBATCH --time=00:30:00
#SBATCH --output=logs/%x-%j.out
#SBATCH --error=logs/%x-%j.err
set -euo pipefail

# The H5 file of every printout (case1.OUT gives case1.h5), as raw texts.
h5_files=$(sed -E "s/\.[^./]+$/.h5/; s/.*/r'&',/" printouts.txt | tr -d '\n')
# The summary (segments 1 and 9 at the last reported time), the mean,
# maximum and minimum workbooks, and the envelope (the worst case of every
# quantity, with the run and the time that made it).
output="'Summary', 'Average', 'Envelope'"
exec tarnwick --batch --settings \
  "{'ses_output_str': [${h5_files}], 'file_type': 'H5_file', 'output': [${output}], 'segments_2_lookup': [1, 9], 'lookup_fire_data': False, 'sim_time': -1, 'conversion': '', 'simtime': -1}"
