#!/bin/bash
# Converts a list of pictures as a Slurm job array; every task converts its
# share of the list (one picture, or PER_TASK of them) with a single run of
# linograph each, so the results are those of single runs.
#
#   find scans -name '*.png' > pictures.txt
#   sbatch --array=1-$(wc -l < pictures.txt)%100 linograph-array.sbatch pictures.txt dxf --outline
#
# More pictures than the cluster's MaxArraySize: give each task several,
#   sbatch --array=1-$(( ($(wc -l < pictures.txt) + 9) / 10 )) \
#          --export=ALL,PER_TASK=10 linograph-array.sbatch pictures.txt dxf --outline
# A task fails (and Slurm shows it) when one of its pictures was not converted.
#SBATCH --job-name=linograph
#SBATCH --cpus-per-task=1
#SBATCH --mem=2G
#SBATCH --time=01:00:00
#SBATCH --output=linograph-%A_%a.log
set -uo pipefail

list="$1"
out="$2"
shift 2
per_task="${PER_TASK:-1}"
first=$(((SLURM_ARRAY_TASK_ID - 1) * per_task + 1))
last=$((first + per_task - 1))
mkdir -p -- "$out" || exit 1

status=0
while IFS= read -r picture; do
    [[ -n "$picture" ]] || continue
    name="${picture##*/}"
    linograph "$@" "$picture" "$out/${name%.*}.dxf" || status=1
done < <(sed -n "${first},${last}p" "$list")
exit "$status"
