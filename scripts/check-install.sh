#!/usr/bin/env bash
# Checks that an application can use the library as it is installed, not as it is built:
#  1. cmake --install into a temporary prefix; the example (examples/) is built against that
#     prefix alone and run headless (--smoke: the login form and the server list come up);
#  2. cpack -G DEB; the package is installed with apt-get, the example is built afresh against
#     the installed files and run headless, and the package is purged again.
# Neither the example nor any installed binary may reach into the build tree.
# Usage: scripts/check-install.sh [BUILD_DIR]   (BUILD_DIR: a configured and built tree)
# The package half needs root (apt-get); without it, it is skipped with the reason.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-install.XXXXXX")
package_installed=
cleanup() {
  if [ -n "$package_installed" ]; then
    echo "check-install: removing what the check installed: $package_installed"
    # shellcheck disable=SC2086 # one word a package
    apt-get purge -y $package_installed >/dev/null 2>&1 || dpkg --purge $package_installed || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "check-install: FAILED: $*"
  exit 1
}

# No path into the build tree or the source tree in a binary's search path or in what the
# loader finds for it.
not_from_tree() {
  local file=$1 runpath resolved
  runpath=$(readelf -d "$file" | sed -n 's/.*(R\(UN\)\?PATH).*\[\(.*\)\]/\2/p')
  case "$runpath" in
  *"$build"* | *"$here"*) fail "$file searches the tree for libraries (RUNPATH $runpath)" ;;
  esac
  resolved=$(env -u LD_LIBRARY_PATH ldd "$file")
  if grep -q "not found" <<<"$resolved"; then
    fail "$file lacks libraries: $(grep 'not found' <<<"$resolved" | tr -s ' \t' ' ')"
  fi
  if grep -qE "$build|$here" <<<"$resolved"; then
    fail "$file loads libraries from the tree: $(grep -E "$build|$here" <<<"$resolved")"
  fi
}

# A small network of its own (no traffic leaves the machine) and a fresh hive.
cat >"$work/network.txt" <<'NET'
domain EXAMPLE comment="The example's network"
    server \\SQLPROD comment="Production"
    server \\SQLTEST comment="Tests"
NET

# Builds the example in a fresh folder against what PREFIX_PATH names (empty: the system's
# own places) and runs it headless; its output must show both forms with the network's servers.
build_and_run_example() {
  local name=$1 prefix_path=$2 package_dir=$3 dir="$work/example-$1" config="$work/config-$1"
  echo "check-install: building the example against the $name installation"
  env -u LD_LIBRARY_PATH -u CMAKE_PREFIX_PATH cmake -S "$here/examples" -B "$dir" -G Ninja \
    ${prefix_path:+-DCMAKE_PREFIX_PATH="$prefix_path"} >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; fail "the example does not configure against the $name installation"; }
  local found
  found=$(sed -n 's/^Corvane_DIR:PATH=//p' "$dir/CMakeCache.txt")
  [ -n "$found" ] && [ "$(realpath "$found")" = "$(realpath "$package_dir")" ] ||
    fail "the example found Corvane in '$found', not in $package_dir"
  cmake --build "$dir" >"$dir.build.log" 2>&1 ||
    { cat "$dir.build.log"; fail "the example does not build against the $name installation"; }
  not_from_tree "$dir/example"
  mkdir -p -m 700 "$config"
  local out
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH XDG_CONFIG_HOME="$config" \
    XDG_RUNTIME_DIR="$config" WINNET_PROVIDERS=described WINNET_DESCRIBED_NETWORK="$work/network.txt" \
    "$dir/example" --smoke 2>&1) || { echo "$out"; fail "the example's headless run failed ($name)"; }
  echo "$out" | sed 's/^/    /'
  grep -q 'the login form "Connect To SQL Server" came up' <<<"$out" || fail "no login form ($name)"
  grep -q 'the list "Server List" came up with 3 nodes: EXAMPLE, SQLPROD, SQLTEST' <<<"$out" ||
    fail "no server list with the network's servers ($name)"
}

# Installed tools and the package module, run from where they are installed.
check_tools() {
  local bindir=$1 module=$2 out
  # where the library looks for it
  [ -x "$(dirname "$module")/../../libexec/corvane/winnet-smb-browse" ] ||
    fail "the SMB browse helper is not in libexec/corvane beside $(dirname "$module")/.."
  for file in "$bindir"/corvane-host "$bindir"/corvane-hive "$bindir"/corvane-netwalk "$module"; do
    not_from_tree "$file"
  done
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u LD_LIBRARY_PATH "$bindir/corvane-host" "$module") ||
    fail "corvane-host cannot load $module: $out"
  grep -q "TListServerDialog (image 24 x 24" <<<"$out" || fail "corvane-host printed no palette: $out"
}

# 1. A prefix.
prefix="$work/prefix"
echo "check-install: cmake --install into $prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
vcl_lib=$(find "$prefix" -name 'libcorvane-vcl.so' | head -n 1)
[ -n "$vcl_lib" ] || fail "no libcorvane-vcl.so under $prefix"
libdir=$(dirname "$vcl_lib")
for lib in "$libdir"/libcorvane-*.so.*.*.*; do
  readelf -d "$lib" | grep -q "SONAME.*\[$(basename "${lib%.*}")\]" || fail "$lib has no SONAME"
  not_from_tree "$lib"
done
check_tools "$prefix/bin" "$libdir/corvane/libCorvane.so"
build_and_run_example prefix "$prefix" "$(dirname "$(find "$prefix" -path '*/cmake/Corvane/CorvaneConfig.cmake')")"

# 2. The Debian package.
if [ "$(id -u)" != 0 ]; then
  echo "check-install: SKIP the Debian package: installing it needs root (running as uid $(id -u))"
  exit 0
fi
if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q "ok installed"; then
  echo "check-install: SKIP the Debian package: a corvane package is installed here already," \
    "and this check would replace and remove it"
  exit 0
fi
echo "check-install: cpack -G DEB"
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/deb/corvane_*.deb)
echo "check-install: $(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Depends | grep -q "libqt6widgets6" || fail "the package's dependencies were not computed"
# Whatever else the package pulls in is removed with it afterwards: the machine is left as it was.
package_installed=$(apt-get install -s --no-install-recommends "$deb" 2>/dev/null | awk '/^Inst / { print $2 }' | tr '\n' ' ')
case " $package_installed " in *" corvane "*) ;; *) package_installed="corvane $package_installed" ;; esac
DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install $deb"; }
check_tools /usr/bin "$(dpkg -L corvane | grep '/corvane/libCorvane.so$')"
build_and_run_example package "" "$(dpkg -L corvane | grep '/cmake/Corvane$')"
# shellcheck disable=SC2086 # one word a package
DEBIAN_FRONTEND=noninteractive apt-get purge -y $package_installed >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get purge $package_installed"; }
package_installed=
! dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q "ok installed" || fail "corvane is still installed"
echo "check-install: the prefix and the Debian package both serve the example"
