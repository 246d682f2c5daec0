#!/bin/sh
# Makes Velmor.msi from velmor.wxs with wixl.
# Usage: make-msi.sh VERSION SAVER ICON OUTPUT   (VERSION as the installer counts: 1.0.0)
set -eu
[ $# -eq 4 ] || { echo "usage: $0 VERSION SAVER ICON OUTPUT" >&2; exit 2; }
version=$1 saver=$2 icon=$3 output=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# wixl finds the files it packs relative to the folder it runs in, never by an absolute path.
cp "$saver" "$work/Velmor.scr"
cp "$icon" "$work/velmor.ico"
(cd "$work" && wixl -a x64 -D Version="$version" -D SaverFile=Velmor.scr -D IconFile=velmor.ico \
   -o Velmor.msi "$here/velmor.wxs" 2>wixl.log) || { cat "$work/wixl.log" >&2; exit 1; }

# wixl leaves out IncludeMaximum (512): without it a second build of the same version would not
# replace the first, and Programs and Features would list both.
msiinfo export "$work/Velmor.msi" Upgrade >"$work/Upgrade.idt"
sed -i 's/\t256\t\tOLDERVERSIONFOUND/\t768\t\tOLDERVERSIONFOUND/' "$work/Upgrade.idt"
grep -q "	768		OLDERVERSIONFOUND" "$work/Upgrade.idt" || { echo "$0: no upgrade row" >&2; exit 1; }
msibuild "$work/Velmor.msi" -i "$work/Upgrade.idt"
mv "$work/Velmor.msi" "$output"
