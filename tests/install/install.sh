#!/usr/bin/env bash
# `cmake --install` into a fresh prefix (with a space in its path) and with
# DESTDIR: every file where it belongs, the installed program converting the
# sample with its own libraries and translations, and the desktop files
# accepted by the desktop's own validators.
#   install.sh SOURCE-DIR BUILD-DIR
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
src="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
arch="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)"
app_id=com.brovik.linograph

prefix="$scratch/pre fix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || {
    cat "$scratch/install.log" >&2
    fail "cmake --install --prefix"
    finish
}
opt_existed=no
[[ -e /opt/linograph ]] && opt_existed=yes
DESTDIR="$scratch/dest" cmake --install "$build" --prefix /opt/linograph >"$scratch/install.log" 2>&1 ||
    fail "DESTDIR=... cmake --install"

icon_sizes=(16 22 24 32 48 64 128 256 512)
expected=(
    bin/linograph
    "lib/$arch/linograph/libpixbank3.so" "lib/$arch/linograph/libscanport2.so"
    "lib/$arch/linograph/liblinograph-window.so"
    "lib/$arch/liblinograph.so.$(sed -n 's/^project(Linograph VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")"
    include/linograph/Linograph.h include/linograph/Version.h
    "lib/$arch/cmake/Linograph/LinographConfig.cmake" "lib/$arch/cmake/Linograph/LinographConfigVersion.cmake"
    "lib/$arch/cmake/Linograph/LinographTargets.cmake" "lib/$arch/cmake/Linograph/LinographTargets-release.cmake"
    "lib/$arch/pkgconfig/linograph.pc"
    share/doc/linograph-dev/copyright share/doc/linograph-dev/changelog.gz
    share/linograph/translate.dat
    "share/applications/$app_id.desktop"
    "share/metainfo/$app_id.metainfo.xml"
    share/icons/hicolor/scalable/apps/linograph.svg
    share/man/man1/linograph.1.gz
    share/doc/linograph/copyright share/doc/linograph/changelog.gz
    share/doc/linograph/examples/linograph-array.sbatch
)
for s in "${icon_sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/linograph.png"); done
# The Python module, when the build has it: in the Python folder of the
# prefix (neither /usr nor ~/.local here).
python=/usr/bin/python3
module=""
if grep -q '^LINOGRAPH_PYTHON:BOOL=ON$' "$build/CMakeCache.txt"; then
    py_version="$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
    py_suffix="$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')"
    module_dir="lib/python$py_version/dist-packages"
    module="$module_dir/linograph$py_suffix"
    expected+=("$module" "$module_dir/linograph.pyi" share/doc/python3-linograph/copyright
               share/doc/python3-linograph/changelog.gz share/doc/python3-linograph/examples/linograph-dask.py)
fi
for root in "$prefix" "$scratch/dest/opt/linograph"; do
    for f in "${expected[@]}"; do
        [[ -f "$root/$f" ]] || fail "not installed: $root/$f"
    done
    # Nothing of the build (tools, tests, static engine libraries) comes along.
    extra="$(cd "$root" && find . -type f | sed 's|^\./||' | grep -v -x -F -f <(printf '%s\n' "${expected[@]}"))"
    [[ -z "$extra" ]] || fail "installed but not expected under $root: $extra"
done
if [[ $opt_existed == no && -e /opt/linograph ]]; then fail "DESTDIR install wrote /opt/linograph outside DESTDIR"; fi

# The installed program runs with its own libraries, not the build's.
bin="$prefix/bin/linograph"
runpath="$(readelf -d "$bin" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
check "RUNPATH relative to the program: $runpath" test "$runpath" = "\$ORIGIN/../lib/$arch/linograph"
resolved="$(ldd "$bin" | sed -n "s/^[[:space:]]*libpixbank3.so => \(.*\) (0x[0-9a-f]*)\$/\1/p")"
check "libpixbank3.so resolved from the prefix (got '$resolved')" test "$resolved" = "$prefix/bin/../lib/$arch/linograph/libpixbank3.so"
# The program links no Qt, not even through its libraries: the window
# library, loaded only for a window, brings Qt and the scanning library,
# both from beside it.
check "the program links Qt: $(ldd "$bin" | grep Qt)" test -z "$(ldd "$bin" | grep -i qt)"
window="$prefix/lib/$arch/linograph/liblinograph-window.so"
runpath="$(readelf -d "$window" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')"
check "window library's RUNPATH: $runpath" test "$runpath" = "\$ORIGIN"
for lib in libpixbank3.so libscanport2.so; do
    resolved="$(ldd "$window" | sed -n "s/^[[:space:]]*$lib => \(.*\) (0x[0-9a-f]*)\$/\1/p")"
    check "window library's $lib from the prefix (got '$resolved')" test "$resolved" = "$prefix/lib/$arch/linograph/$lib"
done
# A conversion of the installed program loads no Qt; its window (on a
# display that cannot be opened) loads the installed window library.
LD_DEBUG=libs "$bin" "$src/examples/drawing.png" "$scratch/loaded.dxf" >/dev/null 2>"$scratch/loaded.txt" ||
    fail "installed program did not convert with LD_DEBUG=libs"
check "a conversion loaded Qt or the window library" test -z "$(grep -E 'file=libQt6|liblinograph-window' "$scratch/loaded.txt")"
DISPLAY=:9753 LD_DEBUG=libs "$bin" "$src/examples/drawing.png" >/dev/null 2>"$scratch/loaded.txt"
check "the window did not load $window" grep -q -F "calling init: $window" "$scratch/loaded.txt"
if grep -a -q -F "$build" "$bin" "$prefix/lib/$arch/linograph/"*.so ${module:+"$prefix/$module"}; then
    fail "installed binaries still name the build folder $build"
fi

# The installed program (prefix and DESTDIR tree, the latter moved elsewhere
# as a package would be unpacked) converts the sample exactly as the build's.
"$build/app/linograph" --outline "$src/examples/drawing.png" "$scratch/expected.dxf" >/dev/null 2>&1 ||
    fail "build-tree program did not convert the sample"
mv "$scratch/dest/opt/linograph" "$scratch/moved"
for b in "$bin" "$scratch/moved/bin/linograph"; do
    rm -f "$scratch/out.dxf"
    if "$b" --outline "$src/examples/drawing.png" "$scratch/out.dxf" >/dev/null 2>"$scratch/err"; then
        check "$b: DXF differs from the build's" cmp -s "$scratch/expected.dxf" "$scratch/out.dxf"
    else
        fail "$b did not convert the sample: $(cat "$scratch/err")"
    fi
done

# The installed Python module (prefix and moved tree) loads the picture
# library of its own tree and writes the program's file.
if [[ -n "$module" ]]; then
    lib="$(ldd "$prefix/$module" | sed -n 's/^[[:space:]]*libpixbank3.so => \(.*\) (0x[0-9a-f]*)$/\1/p')"
    check "Python module's libpixbank3.so from the prefix (got '$lib')" \
        test "$(realpath "$lib")" = "$(realpath "$prefix/lib/$arch/linograph/libpixbank3.so")"
    for root in "$prefix" "$scratch/moved"; do
        rm -f "$scratch/module.dxf"
        if (cd "$scratch" && PYTHONPATH="$root/$module_dir" "$python" -c '
import sys, linograph
assert linograph.__file__.startswith(sys.argv[1]), linograph.__file__
linograph.convert(sys.argv[2], mode="outline").write_dxf(sys.argv[3])' "$root/" "$src/examples/drawing.png" "$scratch/module.dxf") 2>"$scratch/err"; then
            check "$root: the Python module's DXF differs from the program's" cmp -s "$scratch/expected.dxf" "$scratch/module.dxf"
        else
            fail "$root: the Python module did not convert the sample: $(cat "$scratch/err")"
        fi
    done
    # With the default prefix /usr/local it goes where Debian's python3
    # installs modules of its own for that prefix (staged with DESTDIR).
    local_site="$("$python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')"
    if DESTDIR="$scratch/local-stage" cmake --install "$build" --prefix /usr/local >"$scratch/install.log" 2>&1; then
        check "module under DESTDIR at $local_site" test -f "$scratch/local-stage$local_site/linograph$py_suffix"
    else
        fail "DESTDIR=... cmake --install --prefix /usr/local: $(tail -3 "$scratch/install.log")"
    fi
    # What scripts meet, tried on the installed module: the module's tests of
    # its sources, file names, drawings, errors and limits, its installed stub
    # against it (mypy's stubtest), and the installed Dask script.
    python_tests=()
    for t in sources file_names drawing_objects errors limits stub distributed; do
        python_tests+=("$src/python/tests/test_$t.py")
    done
    if (cd "$scratch" && PYTHONPATH="$prefix/$module_dir" PYTHONDONTWRITEBYTECODE=1 LINOGRAPH_SOURCE_DIR="$src" \
        LINOGRAPH_PROGRAM="$prefix/bin/linograph" \
        LINOGRAPH_DASK_SCRIPT="$prefix/share/doc/python3-linograph/examples/linograph-dask.py" \
        "$python" -m pytest -q -p no:cacheprovider "${python_tests[@]}") >"$scratch/pytest.log" 2>&1; then
        echo "the module's tests on the installed module: $(tail -1 "$scratch/pytest.log")"
    else
        fail "the module's tests on the installed module: $(tail -15 "$scratch/pytest.log")"
    fi
    # Into ~/.local, the user's own prefix: python3 finds it without PYTHONPATH.
    if cmake --install "$build" --prefix "$HOME/.local" >"$scratch/install.log" 2>&1; then
        found="$(cd "$scratch" && env -u PYTHONPATH "$python" -c 'import linograph; print(linograph.__file__)' 2>&1)"
        check "python3 imports linograph from ~/.local (got '$found')" \
            test "$found" = "$HOME/.local/lib/python$py_version/site-packages/linograph$py_suffix"
    else
        fail "cmake --install --prefix ~/.local: $(tail -3 "$scratch/install.log")"
    fi
fi

# It finds the shipped translations in <prefix>/share/linograph: with the
# language set to English (slot 1) and no store of the user's, its message is
# English; without the shipped store it stays German.
language_message() { # program -> the message for a missing picture
    local data="$scratch/lang-data"
    rm -rf "$data"
    mkdir -p "$data/Brovik/Linograph"
    printf '\001\000\000\000' >"$data/Brovik/Linograph/options.dat"
    XDG_DATA_HOME="$data" "$1" "$scratch/missing.png" "$scratch/missing.dxf" 2>&1 || true
}
msg="$(language_message "$bin")"
check "installed program not in English: $msg" grep -q "Could not open this file" <<<"$msg"
cp -a "$scratch/moved" "$scratch/no-store"
rm "$scratch/no-store/share/linograph/translate.dat"
msg="$(language_message "$scratch/no-store/bin/linograph")"
check "control without the shipped store should be German: $msg" grep -q "Konnte diese Datei nicht" <<<"$msg"

# The desktop entry: valid, starts the program with the file, offers it for
# every picture type the open dialog lists.
desktop="$prefix/share/applications/$app_id.desktop"
check "desktop-file-validate" desktop-file-validate "$desktop"
check "Exec" grep -q -x 'Exec=linograph %f' "$desktop"
check "German name" grep -q '^Name\[de\]=' "$desktop"
check "German generic name" grep -q '^GenericName\[de\]=' "$desktop"
check "Icon" grep -q -x 'Icon=linograph' "$desktop"
filter_line="$(grep -o '"Alle Bilder|[^"]*"' "$src/libs/pixbank3/PixBankOpen.cpp")"
extensions="$(grep -o '\*\.[a-z0-9]*' <<<"$filter_line" | sed 's/^\*\.//')"
check "picture extensions found in the open filter" test -n "$extensions"
mimetypes="$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n')"
for e in $extensions; do
    type="$(awk -F: -v g="*.$e" '$3 == g { print $2; exit }' /usr/share/mime/globs2)"
    if [[ -z "$type" ]]; then
        fail "no MIME type known for *.$e"
    elif ! grep -q -x -F "$type" <<<"$mimetypes"; then
        fail "MimeType lacks $type (*.$e)"
    fi
done

# AppStream: valid, and it launches the desktop entry that is installed.
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
check "appstreamcli validate" appstreamcli validate --no-net "$metainfo" >/dev/null
check "metainfo launches $app_id.desktop" grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo"
version="$(sed -n 's/^project(Linograph VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")"
check "metainfo names release $version" grep -q "<release version=\"$version\"" "$metainfo"
# One version everywhere: the program says the one the metainfo, the man page
# and the package carry.
check "--version says $version" test "$("$bin" --version)" = "Brovik Linograph $version"

# Icons: each PNG has the size of its folder.
for s in "${icon_sizes[@]}"; do
    png="$prefix/share/icons/hicolor/${s}x${s}/apps/linograph.png"
    size="$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not a PNG")' "$png")"
    check "$png is $size" test "$size" = "${s}x${s}"
done
check "SVG icon is well-formed" python3 -c 'import sys, xml.etree.ElementTree as E; r=E.parse(sys.argv[1]).getroot(); sys.exit(r.tag != "{http://www.w3.org/2000/svg}svg")' \
    "$prefix/share/icons/hicolor/scalable/apps/linograph.svg"

# The man page documents every option that --help lists. It is English:
# --help is compared in English (the language the user chose in the window;
# German, the default, is the control).
english_help() {
    local data="$scratch/help-data"
    mkdir -p "$data/Brovik/Linograph"
    printf '\001\000\000\000' >"$data/Brovik/Linograph/options.dat"
    XDG_DATA_HOME="$data" "$bin" --help
}
man_text="$(MANWIDTH=200 man -l "$prefix/share/man/man1/linograph.1.gz" 2>/dev/null | col -b)"
check "man page renders with a NAME section" grep -q '^NAME' <<<"$man_text"
check "man page names version $version" grep -q -E "^linograph $(sed 's/[.]/[.]/g' <<<"$version")[[:space:]]" <<<"$man_text"
check "man page is English" grep -q '^OPTIONS' <<<"$man_text"
check "--help is German by default" grep -q '^Aufruf: linograph' <(LC_ALL=C "$bin" --help)
usages="$(english_help | awk '/^Usage:/ { u = 1; sub(/^Usage: */, ""); print; next } u && /^ +[^ ]/ { sub(/^ +/, ""); print; next } { u = 0 }')"
check "--help shows a usage" test -n "$usages"
synopsis="$(sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' <<<"$man_text" | sed -E 's/^ +//')"
while IFS= read -r u; do
    grep -q -x -F -- "$u" <<<"$synopsis" || fail "man page SYNOPSIS lacks the usage: $u"
done <<<"$usages"
options="$(english_help | grep -E '^ +-' | sed -E 's/^ +//; s/  .*//' | grep -o -E -- '-{1,2}[a-zA-Z][-a-zA-Z]*')"
check "--help lists options" test -n "$options"
for o in $options; do
    grep -q -E -- "(^|[ ,])$o([ ,=]|$)" <<<"$man_text" || fail "man page lacks $o"
done

finish
