#!/bin/sh
# Builds the Debian package from a built tree: installs it under /usr into a
# staging root, adds the package's own files (documentation, the nightly
# timer, the log's rotation, the maintainer scripts) and packs it with
# dpkg-deb.
#   build-deb.sh BUILD_DIR [OUT_DIR]
# Prints the path of the package made. A cross build's tree (arm64, armhf)
# is packaged for its architecture with DEB_HOST_ARCH set to it, which
# dpkg-shlibdeps follows too.
set -eu

build=$(cd "${1:?usage: build-deb.sh BUILD_DIR [OUT_DIR]}" && pwd)
out=$(cd "${2:-$build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)

upstream=$(sed -n 's/.*TalvenorVersion = "\(.*\)";.*/\1/p' "$src/door/base/usage.h")
version=$(sed -n '1s/^talvenor (\(.*\)).*/\1/p' "$here/changelog")
case $version in
"$upstream"-*) ;;
*) echo "build-deb.sh: packaging/deb/changelog is at $version, the programs at $upstream" >&2; exit 1 ;;
esac
arch=${DEB_HOST_ARCH:-$(dpkg --print-architecture)}

work=$build/deb
stage=$work/root
rm -rf "$work"
mkdir -p "$stage"
DESTDIR=$stage cmake --install "$build" --prefix /usr --strip >/dev/null

gzip -9n "$stage"/usr/share/man/man6/*.6
doc=$stage/usr/share/doc/talvenor
mkdir -p "$doc" "$stage/lib/systemd/system" "$stage/DEBIAN"
cp "$here/copyright" "$doc/copyright"
gzip -9n <"$here/changelog" >"$doc/changelog.Debian.gz"
gzip -9n <"$src/README.md" >"$doc/README.md.gz"
mkdir -p "$stage/usr/share/lintian/overrides"
# Not uploaded to the archive: no bug to close.
cp "$here/lintian/talvenor" "$stage/usr/share/lintian/overrides/talvenor"
cp "$here/talvenor-maint.service" "$here/talvenor-maint.timer" "$stage/lib/systemd/system/"
mkdir -p "$stage/etc/logrotate.d"
cp "$here/talvenor.logrotate" "$stage/etc/logrotate.d/talvenor"

# The libraries the programs need, as Debian's shlibs name them.
mkdir -p "$work/shlibs/debian"
printf 'Source: talvenor\n\nPackage: talvenor\nArchitecture: any\n' >"$work/shlibs/debian/control"
depends=$(cd "$work/shlibs" && dpkg-shlibdeps -O "$stage"/usr/games/* 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "build-deb.sh: dpkg-shlibdeps found no libraries" >&2; exit 1; }

size=$(du -sk --exclude=DEBIAN "$stage" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
    "$here/control.in" >"$stage/DEBIAN/control"
for script in postinst prerm postrm; do
    cp "$here/$script" "$stage/DEBIAN/$script"
done
# A sysop's changes to the files in /etc survive an upgrade.
(cd "$stage" && find etc -type f -printf '/%p\n' | LC_ALL=C sort) >"$stage/DEBIAN/conffiles"

# Plain modes whatever the umask of the build: directories and programs
# 0755, every other file 0644.
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec chmod 0644 {} +
chmod 0755 "$stage"/usr/games/* "$stage"/DEBIAN/postinst "$stage"/DEBIAN/prerm "$stage"/DEBIAN/postrm
# Conffiles are left out: dpkg keeps their sums itself.
(cd "$stage" && find . \( -path ./DEBIAN -o -path ./etc \) -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z |
    xargs -0 md5sum >DEBIAN/md5sums)

deb=$out/talvenor_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
