#!/usr/bin/env bash
# A folder spread with the engines docs/several-machines.md shows: the GNU
# parallel command (run here with --sshlogin ':', this machine only) and the
# Slurm job-array script (its tasks run one after the other as Slurm would
# start them).
# Every DXF must be the one a single run writes; a picture that cannot be read
# fails its job and leaves the others alone.
#   spread.sh SOURCE-DIR LINOGRAPH
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
src="$(cd "$1" && pwd)"
export PATH="$(cd "$(dirname "$2")" && pwd):$PATH"
check "linograph on PATH is the one under test" test "$(command -v linograph)" -ef "$2"

sample_pictures "$src" "$scratch/originals"
mkdir -p "$scratch/single"
for p in "$scratch/originals"/*; do
    name="${p##*/}"
    linograph --outline "$p" "$scratch/single/${name%.*}.dxf" >/dev/null 2>&1 || fail "single run on $name"
done

# GNU parallel, as the page shows it: each DXF beside its picture.
mkdir -p "$scratch/par"
cp -a "$scratch/originals" "$scratch/par/scans"
echo "not a picture" >"$scratch/par/scans/broken.png"
page="$src/docs/several-machines.md"
check "the page shows the parallel command" grep -q -F -- \
    '--trc {.}.dxf linograph --outline {} {.}.dxf ::: scans/*.png' "$page"
(cd "$scratch/par" && parallel --will-cite --sshlogin : --trc {.}.dxf linograph --outline {} {.}.dxf ::: scans/*) \
    >"$scratch/par.out" 2>"$scratch/par.err"
status=$?
check "parallel: one failed job (status $status)" test "$status" -eq 1
check "parallel: the failure is reported" grep -q "broken.png" "$scratch/par.err"
check "parallel: no DXF for the broken picture" test ! -e "$scratch/par/scans/broken.dxf"
for p in "$scratch/originals"/*; do
    name="${p##*/}"
    dxf="$scratch/par/scans/${name%.*}.dxf"
    check "parallel: $name converted as a single run does" cmp -s "$scratch/single/${name%.*}.dxf" "$dxf"
    check "parallel: $name left as it was" cmp -s "$p" "$scratch/par/scans/$name"
done

# The Slurm job array, two pictures per task, with the script the page links.
sbatch="$src/data/linograph-array.sbatch"
check "the page links the job-array script" grep -q -F -- '](../data/linograph-array.sbatch)' "$page"
usage='sbatch --array=1-$(wc -l < pictures.txt)%100 linograph-array.sbatch pictures.txt dxf --outline'
check "the page shows the script's own sbatch command" grep -q -F -- "$usage" "$page"
check "the script still names that command" grep -q -F -- "$usage" "$sbatch"
mkdir -p "$scratch/slurm/dxf"
(cd "$scratch/originals" && ls -1 | sed "s|^|$scratch/originals/|") >"$scratch/slurm/pictures.txt"
check "three pictures listed" test "$(wc -l <"$scratch/slurm/pictures.txt")" -eq 3
for task in 1 2; do
    (cd "$scratch/slurm" && SLURM_ARRAY_TASK_ID=$task PER_TASK=2 bash "$sbatch" pictures.txt dxf --outline) \
        >/dev/null 2>&1 || fail "Slurm task $task failed"
done
for p in "$scratch/originals"/*; do
    name="${p##*/}"
    check "Slurm: $name converted as a single run does" cmp -s "$scratch/single/${name%.*}.dxf" "$scratch/slurm/dxf/${name%.*}.dxf"
done
check "Slurm: nothing else written" test "$(ls "$scratch/slurm/dxf" | wc -l)" -eq 3
printf '%s\n' "$scratch/par/scans/broken.png" "$scratch/originals/drawing.png" >"$scratch/slurm/bad.txt"
(cd "$scratch/slurm" && SLURM_ARRAY_TASK_ID=1 PER_TASK=2 bash "$sbatch" bad.txt dxf2 --outline) >/dev/null 2>&1
status=$?
check "Slurm: a task with an unreadable picture fails (status $status)" test "$status" -ne 0
check "Slurm: the readable picture of that task is still converted" \
    cmp -s "$scratch/single/drawing.dxf" "$scratch/slurm/dxf2/drawing.dxf"

finish
