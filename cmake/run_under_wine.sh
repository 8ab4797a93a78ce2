#!/usr/bin/env bash
# Runs a Windows program under Wine in the given prefix, creating the prefix
# on first use; every Wine step is bounded in time, so a Wine that hangs fails
# the step instead of stalling the build.
#
#   run_under_wine.sh PREFIX PROGRAM.exe [ARGS...]   run it; its status is ours
#   run_under_wine.sh PREFIX --start                 create the prefix only
#   run_under_wine.sh PREFIX --stop                  end the prefix's wineserver
#
# WINE_RUN_TIMEOUT (seconds, default 600) bounds the program's run; status 124
# means it was stopped. Debian's wine64 package has no wine64 on PATH, so
# /usr/lib/wine is searched too.
set -uo pipefail
prefix="$1"
shift

wine_dir=$(dirname "$(command -v wine64 2> /dev/null || echo /usr/lib/wine/wine64)")
wine64="$wine_dir/wine64"
wineserver="$wine_dir/wineserver"
[[ -x "$wine64" && -x "$wineserver" ]] || { echo "run_under_wine: wine64 not found (install-deps.sh windows)" >&2; exit 127; }

export WINEPREFIX="$prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono or Gecko prompt
export WINEARCH=win64

unifont=/usr/share/fonts/opentype/unifont/unifont.otf

# system_font UNIFONT DEST: a copy of Unifont that stands in for Windows' System
# font, the default font of a device context. Wine has no System font of its
# own here, and substitutes another face for it with System's metrics: 16
# pixels high, 7 wide on average, bold. Unifont's recorded average width is
# its widest glyph's (16), so Wine would squeeze it to less than half its
# width and embolden it; this copy records an average of 7 and a bold weight,
# so Wine draws it unchanged, in the 8 x 16 cells the Linux build shows.
system_font() {
  local src="$1" dest="$2"
  cp "$src" "$dest" || return 1
  u16() { od -An -tu2 --endian=big -j "$1" -N 2 "$src" | tr -d ' '; }
  u32() { od -An -tu4 --endian=big -j "$1" -N 4 "$src" | tr -d ' '; }
  put16() { printf "\\x$(printf %02x $(($2 >> 8)))\\x$(printf %02x $(($2 & 255)))" |
              dd of="$dest" bs=1 seek="$1" conv=notrunc status=none; }
  local tables i entry tag head="" os2=""
  tables=$(u16 4)
  for ((i = 0; i < tables; ++i)); do
    entry=$((12 + 16 * i))
    tag=$(dd if="$src" bs=1 skip="$entry" count=4 status=none)
    [[ "$tag" == "head" ]] && head=$(u32 $((entry + 8)))
    [[ "$tag" == "OS/2" ]] && os2=$(u32 $((entry + 8)))
  done
  [[ -n "$head" && -n "$os2" ]] || return 1
  local em; em=$(u16 $((head + 18)))
  put16 $((os2 + 2)) $((em * 7 / 16))                              # xAvgCharWidth: 7 of 16 pixels
  put16 $((os2 + 4)) 700                                           # usWeightClass: bold
  put16 $((os2 + 62)) $(( ($(u16 $((os2 + 62))) & ~0x41) | 0x20 ))  # fsSelection: bold, not regular or italic
  put16 $((head + 44)) $(( $(u16 $((head + 44))) | 1 ))            # macStyle: bold
}

# The prefix is made again when this script has changed since it was made.
stamp=$(sha1sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)

create_prefix() {
  [[ "$(cat "$prefix/.ready" 2> /dev/null)" == "$stamp" ]] && return 0
  [[ -d "$prefix" ]] && timeout -k 5 30 "$wineserver" -k 2> /dev/null
  rm -rf "$prefix"
  mkdir -p "$prefix"
  timeout -k 5 120 "$wine64" wineboot --init > /dev/null 2>&1 || { echo "run_under_wine: wineboot failed" >&2; return 1; }
  timeout -k 5 60 "$wineserver" -w || true
  # Text that the program writes with the default font (which has to have
  # "％", U+FF05) comes out in Unifont.
  if [[ -f "$unifont" ]]; then
    system_font "$unifont" "$prefix/drive_c/windows/Fonts/unifont-system.otf" ||
      { echo "run_under_wine: could not make the System font from $unifont" >&2; return 1; }
    timeout -k 5 60 "$wine64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
      /v System /t REG_SZ /d Unifont /f > /dev/null 2>&1 || { echo "run_under_wine: font set-up failed" >&2; return 1; }
    timeout -k 5 60 "$wineserver" -w || true
  fi
  echo "$stamp" > "$prefix/.ready"
}

if [[ "${1:-}" == --stop ]]; then
  [[ -d "$prefix" ]] || exit 0
  timeout -k 5 30 "$wineserver" -k 2> /dev/null
  timeout -k 5 30 "$wineserver" -w
  exit 0
fi

mkdir -p "$(dirname "$prefix")"
exec 9> "$prefix.lock"
timeout 200 flock 9 || { echo "run_under_wine: prefix $prefix stayed locked" >&2; exit 1; }
create_prefix || exit 1
flock -u 9

[[ "${1:-}" == --start ]] && exit 0
exec timeout -k 10 "${WINE_RUN_TIMEOUT:-600}" "$wine64" "$@"
