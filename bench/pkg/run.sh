#!/usr/bin/env bash
# Throughput of pkgbody against reading the same package with cat, in one run.
#   bench/pkg/run.sh [BUILD_DIR]
# rpmbuild makes a package with a 1 GiB uncompressed payload under BUILD_DIR/bench-pkg
# (in a private rpmbuild tree; kept for reruns, about 3 GiB with its build files).
# pkgbody PACKAGE > /dev/null and cat PACKAGE > /dev/null run alternately on the warm
# package, eleven times each; a figure is the median wall time. The ratio is cat's
# time over pkgbody's (higher is better): the target is 0.9.
set -euo pipefail
export LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
build=$(cd "$build" && pwd)
bin=$build/bin
data=$build/bench-pkg
package=$data/top/RPMS/noarch/bigpayload-1.0-1.noarch.rpm
command -v rpmbuild > /dev/null || { echo "bench/pkg: rpmbuild is not installed (package rpm)" >&2; exit 2; }

if [ ! -f "$package" ]; then
  rm -rf "$data"
  mkdir -p "$data/top/recipes" "$data/home" "$data/tmp"
  head -c 1073741824 /dev/urandom > "$data/payload.bin"
  cat > "$data/top/recipes/bigpayload.rpmrecipe" <<RECIPE
Name: bigpayload
Version: 1.0
Release: 1
Summary: a package with a 1 GiB payload
License: MIT
BuildArch: noarch
%description
A package with one large file, for measuring.
%install
mkdir -p %{buildroot}/opt/bigpayload
cp $data/payload.bin %{buildroot}/opt/bigpayload/payload.bin
%files
/opt/bigpayload/payload.bin
RECIPE
  HOME=$data/home rpmbuild --quiet \
    --define "_topdir $data/top" --define "_tmppath $data/tmp" \
    --define "_binary_payload w0.ufdio" --define "__os_install_post %{nil}" \
    --define "_build_id_links none" -bb "$data/top/recipes/bigpayload.rpmrecipe" > /dev/null
  rm -rf "$data/top/BUILDROOT" "$data/top/BUILD"
fi

. "$here/../timing.sh"
runs=11

cat_package() { cat "$package"; }
pkgbody_package() { "$bin/pkgbody" "$package"; }

cat "$package" > /dev/null
compare cat_package pkgbody_package
printf 'pkgbody, %s-byte package: %.3fs, cat %.3fs, ratio %.2f (target 0.90)\n' \
  "$(stat -c %s "$package")" "$our_time" "$ref_time" "$(echo "$ref_time / $our_time" | bc -l)"
