#!/usr/bin/env bash
# The engine for C++ programs as a user meets it: installed into a prefix,
# the example of docs/library.md built against it with find_package and with
# pkg-config, run on the sample drawing, and its DXF file compared with the
# program's; the version call, the macros and the package version agree; the
# library exports only its namespace.
#   library.sh SOURCE-DIR BUILD-DIR
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
src="$(cd "$1" && pwd)"
build="$(cd "$2" && pwd)"
arch="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)"
version="$(sed -n 's/^project(Linograph VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")"

prefix="$scratch/pre fix"
cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || {
    cat "$scratch/install.log" >&2
    fail "cmake --install --prefix"
    finish
}
lib="$prefix/lib/$arch/liblinograph.so.${version%%.*}"
check "installed: $lib" test -f "$lib"
check "SONAME liblinograph.so.${version%%.*}" grep -q "(SONAME).*\[liblinograph.so.${version%%.*}\]" <(readelf -d "$lib")
# Exported: the namespace linograph only (C++ names, demangled).
others="$(nm -DC --defined-only "$lib" | awk '{ $1 = ""; $2 = ""; sub(/^ +/, ""); print }' |
    grep -v -E '^((typeinfo|typeinfo name|vtable) for )?linograph::')"
check "exports beyond linograph::: $(head -3 <<<"$others")" test -z "$others"
check "Linograph.h exported" nm -DC --defined-only "$lib" | grep -q 'linograph::Version()'
# And of that namespace only what the installed header declares: no helper of
# the engine's (a name the header does not hold) that a program could come
# to depend on.
undeclared=""
while read -r name; do
    grep -q -w -- "$name" "$prefix/include/linograph/Linograph.h" || undeclared+="$name "
done < <(nm -DC --defined-only "$lib" |
    sed -n 's/^[0-9a-f]* [A-Za-z] \(typeinfo for \|typeinfo name for \|vtable for \)\{0,1\}linograph::\([A-Za-z_0-9]*\).*/\2/p' | sort -u)
check "exported, but not declared in Linograph.h: $undeclared" test -z "$undeclared"

# The example, as docs/library.md shows it.
example="$scratch/example"
mkdir -p "$example"
awk '/^```cpp$/ { c = 1; next } /^```$/ { c = 0 } c' "$src/docs/library.md" >"$example/convert.cpp"
awk '/^```cmake$/ { c = 1; next } /^```$/ { c = 0 } c' "$src/docs/library.md" >"$example/CMakeLists.txt"
check "docs/library.md shows the example" grep -q 'linograph::Convert' "$example/convert.cpp"
check "docs/library.md shows its CMakeLists.txt" grep -q 'find_package(Linograph' "$example/CMakeLists.txt"

picture="$src/examples/drawing.png"
"$build/app/linograph" "$picture" "$scratch/program.dxf" >/dev/null 2>&1 || fail "the program did not convert the sample"

# find_package: configured outside the source tree, with only the prefix named.
if cmake -S "$example" -B "$scratch/by-cmake" -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/cmake.log" 2>&1 &&
    cmake --build "$scratch/by-cmake" >>"$scratch/cmake.log" 2>&1; then
    if (cd "$scratch" && "$scratch/by-cmake/convert" "$picture" "$scratch/by-cmake.dxf" >/dev/null 2>"$scratch/err"); then
        check "the CMake-built example's DXF differs from the program's" cmp -s "$scratch/program.dxf" "$scratch/by-cmake.dxf"
    else
        fail "the CMake-built example did not convert the sample: $(cat "$scratch/err")"
    fi
    resolved="$(ldd "$scratch/by-cmake/convert" | sed -n 's/^[[:space:]]*liblinograph.so[.0-9]* => \(.*\) (0x[0-9a-f]*)$/\1/p')"
    check "the example runs with the installed library (got '$resolved')" test "$resolved" = "$lib"
    usage="$("$scratch/by-cmake/convert" 2>&1)"
    check "Version() and LINOGRAPH_VERSION_STRING say $version: $usage" grep -q -F "(Linograph $version, built with $version)" <<<"$usage"
else
    cat "$scratch/cmake.log" >&2
    fail "the example did not configure or build with find_package(Linograph)"
fi
# A version of another major number is refused.
sed 's/find_package(Linograph 3 REQUIRED)/find_package(Linograph 99 REQUIRED)/' "$example/CMakeLists.txt" >"$scratch/v99.txt"
mkdir -p "$scratch/v99" && cp "$example/convert.cpp" "$scratch/v99/" && cp "$scratch/v99.txt" "$scratch/v99/CMakeLists.txt"
if cmake -S "$scratch/v99" -B "$scratch/v99-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
    fail "find_package(Linograph 99) accepted version $version"
fi

# pkg-config, from a copy of the prefix moved elsewhere (the file names its
# prefix relative to itself).
cp -a "$prefix" "$scratch/moved"
pc_dir="$scratch/moved/lib/$arch/pkgconfig"
check "pkg-config --modversion says $version" test "$(PKG_CONFIG_PATH="$pc_dir" pkg-config --modversion linograph)" = "$version"
flags="$(PKG_CONFIG_PATH="$pc_dir" pkg-config --cflags --libs linograph)"
# shellcheck disable=SC2086 # the flags are words, and the scratch path has no space
if g++ "$example/convert.cpp" $flags -Wl,-rpath,"$scratch/moved/lib/$arch" -o "$scratch/by-pkg-config" 2>"$scratch/err"; then
    if "$scratch/by-pkg-config" "$picture" "$scratch/by-pkg-config.dxf" >/dev/null 2>"$scratch/err"; then
        check "the pkg-config-built example's DXF differs from the program's" cmp -s "$scratch/program.dxf" "$scratch/by-pkg-config.dxf"
    else
        fail "the pkg-config-built example did not convert the sample: $(cat "$scratch/err")"
    fi
else
    fail "g++ with pkg-config --cflags --libs linograph ($flags): $(cat "$scratch/err")"
fi
finish
