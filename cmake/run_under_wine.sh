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

create_prefix() {
  [[ -f "$prefix/.ready" ]] && return 0
  rm -rf "$prefix"
  mkdir -p "$prefix"
  timeout -k 5 120 "$wine64" wineboot --init > /dev/null 2>&1 || { echo "run_under_wine: wineboot failed" >&2; return 1; }
  timeout -k 5 60 "$wineserver" -w || true
  # Wine's default GUI font has no U+FF05 ("％"): Unifont stands in for it,
  # so GDI text reads as it does on Windows with its own fonts.
  if [[ -f "$unifont" ]]; then
    cp "$unifont" "$prefix/drive_c/windows/Fonts/"
    for face in "MS Shell Dlg" "MS Shell Dlg 2" "Tahoma" "System"; do
      timeout -k 5 60 "$wine64" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes' \
        /v "$face" /t REG_SZ /d Unifont /f > /dev/null 2>&1 || { echo "run_under_wine: font set-up failed" >&2; return 1; }
    done
    timeout -k 5 60 "$wineserver" -w || true
  fi
  touch "$prefix/.ready"
}

mkdir -p "$(dirname "$prefix")"
exec 9> "$prefix.lock"
timeout 200 flock 9 || { echo "run_under_wine: prefix $prefix stayed locked" >&2; exit 1; }
create_prefix || exit 1
flock -u 9

case "${1:-}" in
  --start) exit 0 ;;
  --stop) timeout -k 5 30 "$wineserver" -k 2> /dev/null; timeout -k 5 30 "$wineserver" -w; exit 0 ;;
esac
exec timeout -k 10 "${WINE_RUN_TIMEOUT:-600}" "$wine64" "$@"
