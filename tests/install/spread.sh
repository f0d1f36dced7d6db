#!/usr/bin/env bash
# A folder spread with GNU parallel as docs/several-machines.md shows it (run
# here with --sshlogin ':', this machine only); the Slurm job-array script
# runs on a real Slurm in slurm.sh.
# Every DXF must be the one a single run writes; a picture that cannot be read
# fails its job and leaves the others alone.
#   spread.sh SOURCE-DIR LINOGRAPH
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
src="$(cd "$1" && pwd)"
export PATH="$(cd "$(dirname "$2")" && pwd):$PATH"
check "linograph on PATH is the one under test" test "$(command -v linograph)" -ef "$2"

sample_pictures "$src" "$scratch/originals"
single_runs "$scratch/originals" "$scratch/single"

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

finish
