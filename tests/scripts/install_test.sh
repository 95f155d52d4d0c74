#!/usr/bin/env bash
# Installs the build under test into a temporary prefix, then builds the embedding example
# against the installed package the ways a host would (find_package with the shared and the
# static codec, and a plain compiler line from pkg-config) and runs each build.
# $1: anitool of the build under test (it sits at the build tree's top); $2: project root.
set -euo pipefail

anitool=$1
root=$2
build_dir=$(cd "$(dirname "$anitool")" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$build_dir/CMakeCache.txt" ] || skip "no build tree beside $anitool"
command -v cmake >/dev/null || skip "cmake is missing"
command -v pkg-config >/dev/null || skip "pkg-config is missing"

cache() { sed -n "s/^$1:[A-Z]*=//p" "$build_dir/CMakeCache.txt" | head -n 1; }
cxx=$(cache CMAKE_CXX_COMPILER)
[ -n "$cxx" ] || cxx=c++
libdir=$(cache CMAKE_INSTALL_LIBDIR)
[ -n "$libdir" ] || libdir=lib
# A sanitized build installs sanitized libraries, which only link into a sanitized program.
extra_flags=()
if [ "$(cache ANI_SANITIZE)" = ON ]; then
  extra_flags=(-fsanitize=address,undefined -fno-omit-frame-pointer)
fi
# The headers must compile cleanly in a host's strict build too.
strict_flags="-Wall -Wextra -Werror ${extra_flags[*]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install"; }

# The installed layout.
for f in "$libdir/libNimbrel.Codecs.Ani.so" "$libdir/libNimbrel.Codecs.Ani.a" \
         "$libdir/libNimbrel.Kernel.Reference.a" "$libdir/libNimbrel.Kernel.Reference.so" bin/anitool \
         include/Nimbrel.Codecs.Ani/codec/codec.h include/Nimbrel.Codecs.Ani/host/codec_interfaces.h \
         include/Nimbrel.Codecs.Ani/codec/result_codes.h \
         "$libdir/cmake/NimbrelCodecsAni/NimbrelCodecsAniConfig.cmake" \
         "$libdir/cmake/NimbrelCodecsAni/NimbrelCodecsAniConfigVersion.cmake" \
         "$libdir/pkgconfig/nimbrel-codecs-ani.pc"; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
# The gdk-pixbuf loader module and its thumbnailer entry, under the prefix (gdk-pixbuf's module
# folder taken relative to gdk-pixbuf's own prefix), where the build made the module.
moduledir=$(cache ANI_GDK_PIXBUF_MODULEDIR)
if [ -e "$build_dir/gdk-pixbuf/libpixbufloader-nimbrel-ani.so" ] && [ "${moduledir#/}" = "$moduledir" ]; then
  for f in "$moduledir/libpixbufloader-nimbrel-ani.so" share/thumbnailers/nimbrel-ani.thumbnailer; do
    [ -e "$prefix/$f" ] || fail "not installed: $f"
  done
fi
# Only the public face: the codec's own folders stay in the build tree, and each installed
# header compiles alone against the installed ones (so none names a header left behind).
includes="$prefix/include/Nimbrel.Codecs.Ani"
for private in format read write; do
  [ ! -e "$includes/$private" ] || fail "the codec's own $private/ is installed"
done
while IFS= read -r header; do
  name=${header#"$includes/"}
  # shellcheck disable=SC2086  # the flags are a list of words
  echo "#include \"$name\"" | "$cxx" -std=c++17 $strict_flags -fsyntax-only -I"$includes" \
    -x c++ - >"$work/header.log" 2>&1 || { cat "$work/header.log" >&2; fail "$name alone"; }
done < <(find "$includes" -name '*.h' | sort)

# The manual page, made from docs/anitool.md when the build found pandoc.
if grep -q '^ANI_PANDOC:FILEPATH=/' "$build_dir/CMakeCache.txt"; then
  man="$prefix/share/man/man1/anitool.1"
  [ -s "$man" ] || fail "not installed: share/man/man1/anitool.1"
  grep -q '^\.TH.*"1"' "$man" || fail "anitool.1 is not a section 1 manual page"
  grep -q 'anitool set' "$man" || fail "anitool.1 does not describe anitool set"
  # whatis finds it: a NAME line lexgrog reads, and man formats the installed page.
  if command -v lexgrog >/dev/null; then
    lexgrog "$man" | grep -qF 'anitool - inspect' || fail "lexgrog finds no NAME in anitool.1"
  fi
  if command -v man >/dev/null; then
    page=$(MANWIDTH=200 man -l "$man" 2>/dev/null) || fail "man -l cannot show anitool.1"
    grep -q '^SYNOPSIS' <<<"$page" || fail "anitool.1 has no SYNOPSIS"
    # Every option --help lists for a command is in its synopsis line.
    for command in info extract check set preview; do
      line=$(grep -E "^ +anitool $command " <<<"$page" | head -n 1)
      for option in $("$prefix/bin/anitool" "$command" --help |
                      grep -oE '^  +(-[a-z],)?--[a-z-]+' | grep -oE -- '--[a-z-]+' |
                      grep -vx -- --help); do
        grep -qF -- "$option" <<<"$line" || fail "anitool.1's synopsis of $command lacks $option"
      done
    done
  fi
else
  echo "pandoc was not found by the build: the manual page is not checked"
fi
# The shell completions, made from the command table, where the shells look for them.
for f in share/bash-completion/completions/anitool share/zsh/site-functions/_anitool \
         share/fish/vendor_completions.d/anitool.fish; do
  [ -s "$prefix/$f" ] || fail "not installed: $f"
done
completed=$(bash -c 'source "$1" && complete -p anitool && COMP_WORDS=(anitool inf) COMP_CWORD=1 &&
                     _anitool && echo "${COMPREPLY[*]}" && COMP_WORDS=(anitool set x.ani --pi) &&
                     COMP_CWORD=3 && _anitool && echo "${COMPREPLY[*]}"' \
            _ "$prefix/share/bash-completion/completions/anitool") || fail "bash completion"
grep -q -- '-F _anitool anitool' <<<"$completed" || fail "complete -p anitool: $completed"
grep -qx 'info' <<<"$completed" || fail "bash completion of 'anitool inf': $completed"
grep -qx -- '--ping-pong' <<<"$completed" || fail "bash completion of 'set --pi': $completed"
# zsh and fish load them as a user's shell would; a shell that is absent is skipped.
if command -v zsh >/dev/null; then
  zsh -n "$prefix/share/zsh/site-functions/_anitool" || fail "the zsh completion does not parse"
  zsh -f -c 'fpath=("$1" $fpath) && autoload -U compinit && compinit -u -D &&
             (( $+functions[_anitool] )) && [[ ${_comps[anitool]} == _anitool ]]' \
      _ "$prefix/share/zsh/site-functions" || fail "zsh: compinit does not define _anitool"
fi
if command -v fish >/dev/null; then
  fish -n "$prefix/share/fish/vendor_completions.d/anitool.fish" || fail "the fish completion"
  offered=$(fish --no-config -c 'source $argv[1]; and complete -C "anitool in"' \
                 "$prefix/share/fish/vendor_completions.d/anitool.fish" | cut -f1) ||
    fail "fish: the completion does not load"
  grep -qx info <<<"$offered" && grep -qx insert <<<"$offered" ||
    fail "fish completion of 'anitool in': $offered"
fi
if command -v readelf >/dev/null; then
  soname=$(readelf -d "$prefix/$libdir/libNimbrel.Codecs.Ani.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $soname == libNimbrel.Codecs.Ani.so.[0-9]* ]] || fail "soname is '$soname'"
  [ -e "$prefix/$libdir/$soname" ] || fail "no file named after the soname $soname"
fi
# Our warnings-as-errors never reach a host through the package.
if grep -rq -- -Werror "$prefix/$libdir/cmake" "$prefix/$libdir/pkgconfig"; then
  fail "the installed package forces -Werror on its users"
fi

# One version everywhere: project(VERSION), the package files and anitool --version.
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no project(... VERSION ...) in CMakeLists.txt"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pc_version=$(pkg-config --modversion nimbrel-codecs-ani)
[ "$pc_version" = "$version" ] || fail "pkg-config says $pc_version, the project $version"
grep -q "PACKAGE_VERSION \"$version\"" \
  "$prefix/$libdir/cmake/NimbrelCodecsAni/NimbrelCodecsAniConfigVersion.cmake" ||
  fail "the CMake package does not carry version $version"
tool_version=$("$prefix/bin/anitool" --version 2>&1) || fail "anitool --version failed: $tool_version"
grep -qF "$version" <<<"$tool_version" || fail "anitool --version says '$tool_version', not $version"

run_example() {  # NAME BINARY: runs it in a work directory of its own
  mkdir -p "$work/run-$1"
  "$2" "$work/run-$1" >"$work/run-$1.log" 2>&1 || { cat "$work/run-$1.log" >&2; fail "$1 example run"; }
  grep -q "the saved page matches" "$work/run-$1.log" || { cat "$work/run-$1.log" >&2; fail "$1 output"; }
}

build_with_cmake() {  # NAME CMAKE-ARGS...
  local name=$1
  shift
  cmake -S "$root/examples" -B "$work/$name" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$strict_flags" "$@" \
    >"$work/$name.log" 2>&1 &&
    cmake --build "$work/$name" >>"$work/$name.log" 2>&1 ||
    { cat "$work/$name.log" >&2; fail "building the example ($name)"; }
  run_example "$name" "$work/$name/embed_host"
}

build_with_cmake cmake-shared
build_with_cmake cmake-static -DEMBED_LINK_STATIC=ON
if command -v readelf >/dev/null; then
  readelf -d "$work/cmake-shared/embed_host" | grep -q "NEEDED.*\[$soname\]" ||
    fail "the find_package build does not load $soname"
  ! readelf -d "$work/cmake-static/embed_host" | grep -q "NEEDED.*libNimbrel" ||
    fail "the static build still needs the shared codec"
fi

# A host without CMake: one compiler line.
mkdir -p "$work/pkg-config"
# shellcheck disable=SC2046,SC2086  # pkg-config output and the flags are lists of words
"$cxx" -std=c++17 $strict_flags "$root/examples/embed_host.cpp" \
  $(pkg-config --cflags --libs nimbrel-codecs-ani) -o "$work/pkg-config/embed_host" \
  >"$work/pkg-config.log" 2>&1 || { cat "$work/pkg-config.log" >&2; fail "the pkg-config build"; }
LD_LIBRARY_PATH="$prefix/$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" \
  run_example pkg-config "$work/pkg-config/embed_host"

echo "installed $version into a temporary prefix; the example built and ran three ways"
