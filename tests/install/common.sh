# Shared by the install tests: a scratch folder removed at the end, a home and
# XDG folders of its own (the program stores its language and translations
# there), and check helpers that count failures.
set -uo pipefail

scratch="$(mktemp -d "${TMPDIR:-/tmp}/linograph-test.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
unset DISPLAY WAYLAND_DISPLAY

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
check() { # description, command...
    local what="$1"
    shift
    if ! "$@"; then fail "$what"; fi
}
finish() {
    if ((failures > 0)); then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}
# Copies the sample pictures into a folder, one of them under a name with a
# space and a quote, as archives have them.
sample_pictures() { # source-dir, target-dir
    mkdir -p "$2"
    cp "$1/examples/drawing.png" "$2/drawing.png"
    cp "$1/examples/drawing-g4.tif" "$2/plan O'Brien 2.tif"
    cp "$1/examples/scan.jpg" "$2/scan.jpg"
}

# Converts each picture of a folder alone into another, as the reference
# the spread runs are compared with.
single_runs() { # pictures-dir, target-dir
    mkdir -p "$2"
    local p name
    for p in "$1"/*; do
        name="${p##*/}"
        linograph --outline "$p" "$2/${name%.*}.dxf" >/dev/null 2>&1 || fail "single run on $name"
    done
}
