#!/usr/bin/env bash
# The Debian package as scripts/package makes it from this build: its name,
# fields and contents, dependencies found by dpkg-shlibdeps and met by this
# system (apt's simulated install), lintian without errors, and an install
# into a fresh root with dpkg whose program converts the sample as the
# build's does; removal leaves nothing behind.
#   package.sh SOURCE-DIR BUILD-DIR
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
src="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
arch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
version="$(sed -n 's/^project(Linograph VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")"

made="$("$src/scripts/package" --prebuilt "$build" --output "$scratch/out")" || {
    fail "scripts/package failed"
    finish
}
deb="$(head -n 1 <<<"$made")"
check "package name: $deb" test "$deb" = "$scratch/out/linograph_${version}_amd64.deb"
# A second package for C++ programs, linograph-dev; with the Python module a
# third, python3-linograph.
dev_deb="$scratch/out/linograph-dev_${version}_amd64.deb"
check "second package: $made" test "$(sed -n 2p <<<"$made")" = "$dev_deb"
python_deb=""
expected_files="$(printf '%s\n' "linograph-dev_${version}_amd64.deb" "linograph_${version}_amd64.deb")"
if grep -q '^LINOGRAPH_PYTHON:BOOL=ON$' "$build/CMakeCache.txt"; then
    python_deb="$scratch/out/python3-linograph_${version}_amd64.deb"
    check "third package: $made" test "$(sed -n 3p <<<"$made")" = "$python_deb"
    expected_files="$(printf '%s\n' "$expected_files" "python3-linograph_${version}_amd64.deb")"
fi
check "scripts/package leaves only the packages" test "$(ls -A "$scratch/out")" = "$expected_files"

field() { dpkg-deb --field "$deb" "$1"; }
check "Package" test "$(field Package)" = linograph
check "Version" test "$(field Version)" = "$version"
check "Architecture" test "$(field Architecture)" = amd64
depends="$(field Depends)"
# What the program and its libraries link against, with versions from the
# libraries' symbol files.
for p in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libpng16-16 libjpeg62-turbo libtiff6 libgif7 libsane1; do
    pe="$(sed 's/[+.]/\\&/g' <<<"$p")"
    grep -q -E "(^|, )$pe \(>= [^)]+\)(,|$)" <<<"$depends" || fail "Depends lacks $p with a version: $depends"
done
# The toolkit's buttons in the window's language.
grep -q -E "(^|, )qt6-translations-l10n(,|$)" <<<"$depends" || fail "Depends lacks qt6-translations-l10n: $depends"

# apt accepts the package here: its dependencies are met by this system's
# packages (the ones the program was built against), and nothing is removed.
if apt-get --simulate install "$deb" >"$scratch/apt.txt" 2>&1; then
    check "apt would install linograph" grep -q '^Inst linograph ' "$scratch/apt.txt"
    check "apt would remove nothing" grep -q -E '^[0-9]+ upgraded, [0-9]+ newly installed, 0 to remove' "$scratch/apt.txt"
else
    fail "apt-get --simulate install: $(tail -5 "$scratch/apt.txt")"
fi

contents="$(dpkg-deb --contents "$deb" | awk '{ print $6 }')"
for f in ./usr/bin/linograph "./usr/lib/$arch/linograph/libpixbank3.so" "./usr/lib/$arch/linograph/libscanport2.so" \
    "./usr/lib/$arch/linograph/liblinograph-window.so" "./usr/lib/$arch/liblinograph.so.${version%%.*}" \
    ./usr/share/linograph/translate.dat ./usr/share/applications/com.brovik.linograph.desktop \
    ./usr/share/metainfo/com.brovik.linograph.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/linograph.svg \
    ./usr/share/icons/hicolor/48x48/apps/linograph.png ./usr/share/man/man1/linograph.1.gz \
    ./usr/share/doc/linograph/copyright ./usr/share/doc/linograph/changelog.gz; do
    grep -q -x -F "$f" <<<"$contents" || fail "package lacks $f"
done
grep -q -x -F "./usr/lib/$arch/liblinograph.so" <<<"$contents" && fail "the program's package holds the link for the linker"
# The package for C++ programs: the header, the link for the linker, the
# CMake package and the pkg-config file; it depends on the program's package
# of this version, which holds the library.
dev_contents="$(dpkg-deb --contents "$dev_deb" | awk '$1 !~ /^d/ { print $6 }')"
for f in ./usr/include/linograph/Linograph.h ./usr/include/linograph/Version.h "./usr/lib/$arch/liblinograph.so" \
    "./usr/lib/$arch/cmake/Linograph/LinographConfig.cmake" "./usr/lib/$arch/cmake/Linograph/LinographConfigVersion.cmake" \
    "./usr/lib/$arch/pkgconfig/linograph.pc" ./usr/share/doc/linograph-dev/copyright; do
    grep -q -x -F "$f" <<<"$dev_contents" || fail "linograph-dev lacks $f"
done
if grep -q -F "liblinograph.so.${version%%.*}" <<<"$dev_contents"; then fail "linograph-dev holds the library itself"; fi
check "linograph-dev depends on linograph $version" test "$(dpkg-deb --field "$dev_deb" Depends)" = "linograph (= $version)"
lintian --fail-on error --tag-display-limit 0 "$dev_deb" >"$scratch/lintian-dev.txt" 2>&1
status=$?
sed 's/^/lintian linograph-dev: /' "$scratch/lintian-dev.txt"
check "lintian ends without errors on linograph-dev (status $status)" test "$status" -eq 0

# The Python module's package: the module where Debian's python3 looks, its
# own copyright and changelog, nothing of the program; it depends on the
# program of this version and on the Python it was built for.
module=""
if [[ -n "$python_deb" ]]; then
    py_version="$(/usr/bin/python3 -c 'import sys; print("%d.%d" % sys.version_info[:2])')"
    module="usr/lib/python3/dist-packages/linograph$(/usr/bin/python3 -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')"
    python_files="$(dpkg-deb --contents "$python_deb" | awk '$1 !~ /^d/ { print $6 }' | sort)"
    expected_python="$(printf '%s\n' "./$module" ./usr/lib/python3/dist-packages/linograph.pyi \
        ./usr/share/doc/python3-linograph/changelog.gz \
        ./usr/share/doc/python3-linograph/copyright \
        ./usr/share/doc/python3-linograph/examples/linograph-dask.py | sort)"
    check "python3-linograph holds the module and its docs: $python_files" test "$python_files" = "$expected_python"
    if grep -q -F "$module" <<<"$contents"; then fail "the program's package holds the module too"; fi
    python_depends="$(dpkg-deb --field "$python_deb" Depends)"
    for d in "linograph (= $version)" "python3 (>= $py_version)" python3-numpy; do
        grep -q -F "$d" <<<"$python_depends" || fail "python3-linograph Depends lacks $d: $python_depends"
    done
    if apt-get --simulate install "$deb" "$python_deb" >"$scratch/apt-python.txt" 2>&1; then
        check "apt would install python3-linograph" grep -q '^Inst python3-linograph ' "$scratch/apt-python.txt"
    else
        fail "apt-get --simulate install of both: $(tail -5 "$scratch/apt-python.txt")"
    fi
    lintian --fail-on error --tag-display-limit 0 "$python_deb" >"$scratch/lintian-python.txt" 2>&1
    status=$?
    sed 's/^/lintian python3-linograph: /' "$scratch/lintian-python.txt"
    check "lintian ends without errors on python3-linograph (status $status)" test "$status" -eq 0
fi
if dpkg-deb --contents "$deb" | awk '{ print $2 }' | grep -v -q -x 'root/root'; then
    fail "files not owned by root in the package"
fi

# lintian: no errors; the remaining tags are printed for the log.
lintian --fail-on error --tag-display-limit 0 --display-info "$deb" >"$scratch/lintian.txt" 2>&1
status=$?
sed 's/^/lintian: /' "$scratch/lintian.txt"
check "lintian ends without errors (status $status)" test "$status" -eq 0
if grep -q '^E:' "$scratch/lintian.txt"; then fail "lintian reports errors"; fi

# A fresh root: dpkg's database of its own, the package installed with dpkg
# (its dependencies are the host's, hence --force-depends).
rootfs="$scratch/root"
mkdir -p "$rootfs/var/lib/dpkg/info" "$rootfs/var/lib/dpkg/updates"
touch "$rootfs/var/lib/dpkg/status"
dpkg_root() { dpkg --root="$rootfs" --log=/dev/null --force-depends --force-not-root --force-script-chrootless "$@"; }
if dpkg_root -i "$deb" ${python_deb:+"$python_deb"} >"$scratch/dpkg.log" 2>&1; then
    check "dpkg lists the package installed" dpkg_root -s linograph >/dev/null
    "$build/app/linograph" --outline "$src/examples/drawing.png" "$scratch/expected.dxf" >/dev/null 2>&1
    if "$rootfs/usr/bin/linograph" --outline "$src/examples/drawing.png" "$scratch/installed.dxf" >/dev/null 2>"$scratch/err"; then
        check "installed program converts as the build's" cmp -s "$scratch/expected.dxf" "$scratch/installed.dxf"
    else
        fail "installed program failed: $(cat "$scratch/err")"
    fi
    if [[ -n "$module" ]]; then
        if (cd "$scratch" && PYTHONPATH="$rootfs/usr/lib/python3/dist-packages" /usr/bin/python3 -c '
import sys, linograph
assert linograph.__file__.startswith(sys.argv[1]), linograph.__file__
linograph.convert(sys.argv[2], mode="outline").write_dxf(sys.argv[3])' "$rootfs/" "$src/examples/drawing.png" "$scratch/module.dxf") 2>"$scratch/err"; then
            check "the installed Python module converts as the program" cmp -s "$scratch/expected.dxf" "$scratch/module.dxf"
        else
            fail "the installed Python module failed: $(cat "$scratch/err")"
        fi
    fi
    check "installed program has its help" "$rootfs/usr/bin/linograph" --help >/dev/null
    check "installed program is version $version" test "$("$rootfs/usr/bin/linograph" --version)" = "Brovik Linograph $version"
    if [[ -n "$python_deb" ]]; then
        dpkg_root -r python3-linograph >>"$scratch/dpkg.log" 2>&1 || fail "dpkg -r python3-linograph: $(tail -3 "$scratch/dpkg.log")"
    fi
    dpkg_root -r linograph >>"$scratch/dpkg.log" 2>&1 || fail "dpkg -r: $(tail -3 "$scratch/dpkg.log")"
    left="$(find "$rootfs/usr" -type f 2>/dev/null)"
    check "removal leaves no files: $left" test -z "$left"
else
    fail "dpkg -i into a fresh root: $(tail -5 "$scratch/dpkg.log")"
fi

finish
