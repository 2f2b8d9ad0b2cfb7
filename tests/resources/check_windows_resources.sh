#!/usr/bin/env bash
# Compiles the Windows resource script with the MinGW resource compiler and checks what the object
# holds: the version block, the seven PNG images of icon group 32512 and the manifest.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$source_dir/config/windows/moxvale.rc" "$source_dir/config/windows/moxvale.manifest" "$work/"
raw_args=()
for size in 16 24 32 48 64 128 256; do raw_args+=(--raw="$source_dir/config/png/icon-$size.png"); done
icotool -c -o "$work/moxvale.ico" "${raw_args[@]}"

# Every image in the icon must be stored as PNG.
[ "$(icotool -l "$work/moxvale.ico" | wc -l)" -eq 7 ] || { echo "icon does not hold seven images"; exit 1; }
for size in 16 24 32 48 64 128 256; do
    icotool -l "$work/moxvale.ico" | grep -q -- "--width=$size --height=$size --bit-depth=32" \
        || { echo "no 32-bit image of $size pixels"; exit 1; }
done

# The script defines its own constants, so plain cpp serves as the preprocessor.
(cd "$work" && x86_64-w64-mingw32-windres --preprocessor=cpp -O coff -i moxvale.rc -o moxvale.res.o)
x86_64-w64-mingw32-windres -i "$work/moxvale.res.o" -O rc -o "$work/decompiled.rc"
decompiled="$work/decompiled.rc"

grep -q 'VALUE "FileVersion", "1.0.0"' "$decompiled" || { echo "FileVersion missing"; exit 1; }
grep -q 'VALUE "ProductVersion", "1.0.0"' "$decompiled" || { echo "ProductVersion missing"; exit 1; }
grep -q 'VALUE "ProductName", "Moxvale"' "$decompiled" || { echo "ProductName missing"; exit 1; }
grep -q 'BLOCK "000004b0"' "$decompiled" || { echo "string table is not language neutral with code page 1200"; exit 1; }
grep -qE 'FILEVERSION 1, 0, 0, 0' "$decompiled" || { echo "numeric file version is not 1.0.0.0"; exit 1; }
grep -qE '^32512 14 ' "$decompiled" || { echo "icon group 32512 missing"; exit 1; }
grep -q 'Has 7 elements' "$decompiled" || { echo "icon group does not hold seven images"; exit 1; }
grep -q 'VALUE "Translation", 0x0, 1200' "$decompiled" || { echo "translation is not neutral/1200"; exit 1; }
png_count=$(grep -ac $'\x89PNG' "$work/moxvale.res.o" || true)
[ "$png_count" -ge 7 ] || { echo "expected seven PNG images in the object, found $png_count"; exit 1; }
grep -q 'Microsoft.Windows.Common-Controls' "$work/moxvale.res.o" || { echo "manifest missing"; exit 1; }
grep -q 'version="6.0.0.0"' "$work/moxvale.res.o" || { echo "common controls version is not 6.0.0.0"; exit 1; }
echo "windows resources: ok"
