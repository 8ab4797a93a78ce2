# What the demo's screen must show, shared by the end-to-end tests of the
# Linux and the Windows builds (source it; fail is the caller's).

now() { date +%s.%N; }

count_pixels() {  # count_pixels PNG CONDITION: pixels whose r, g, b meet an awk condition
  convert "$1" -format %c histogram:info:- |
    sed -E -n 's/^ *([0-9]+): *\(([0-9]+),([0-9]+),([0-9]+).*/\1 \2 \3 \4/p' |
    awk "{ r = \$2; g = \$3; b = \$4; if ($2) n += \$1 } END { print n + 0 }"
}

# shoot PNG: a screenshot of the whole screen; prints the moment it was taken
# (the middle of the capture).
shoot() {
  local t1; t1=$(now)
  import -window root "$1"
  echo "$t1 $(now)" | awk '{ printf "%.3f", ($1 + $2) / 2 }'
}

# check_scene PNG: the clear colour, the lit wall and floor, orange and blue spheres.
check_scene() {
  [[ $(count_pixels "$1" 'r == 60 && g == 80 && b == 90') -gt 2000 ]] || fail "no clear colour in $1"
  [[ $(count_pixels "$1" 'r > 200 && g > 200 && b > 170 && b < 235') -gt 2000 ]] || fail "no lit wall in $1"
  [[ $(count_pixels "$1" 'r > 150 && g < r / 2 && b < 40') -gt 300 ]] || fail "no orange spheres in $1"
  [[ $(count_pixels "$1" 'b > 150 && r < 40 && g > 60') -gt 300 ]] || fail "no blue spheres in $1"
}

# has_lines PNG: succeeds when the four black-on-white lines are at the top left.
has_lines() {
  local y line="$1.line.png"
  for y in 22 44 66 88; do
    convert "$1" -crop 150x16+0+$y +repage "$line"
    [[ $(count_pixels "$line" 'r == 255 && g == 255 && b == 255') -gt 600 ]] || { echo "no white box at y $y"; return 1; }
    [[ $(count_pixels "$line" 'r == 0 && g == 0 && b == 0') -gt 50 ]] || { echo "no black text at y $y"; return 1; }
  done
  rm -f "$line"
}

# check_pace C1 T1 C2 T2 [CEILING]: the counter read at two moments advanced
# at no less than 15 frames a second, and at no more than CEILING when one is
# given (the caller says why it has one or not).
check_pace() {
  local rate ceiling="${5:-}"
  rate=$(echo "$1 $3 $2 $4" | awk '{ printf "%.1f", ($2 - $1) / ($4 - $3) }')
  echo "counter $1 then $3: $rate frames a second"
  awk -v r="$rate" 'BEGIN { exit !(r >= 15) }' || fail "the counter advanced $rate frames a second, fewer than 15"
  if [[ -n "$ceiling" ]]; then
    awk -v r="$rate" -v c="$ceiling" 'BEGIN { exit !(r <= c) }' ||
      fail "the counter advanced $rate frames a second, more than $ceiling"
  fi
}

# The root cell spheres' green, lit or not (they glow), and nothing else on
# the screen of that colour.
ROOT_GREEN='g > 150 && r < g / 3 && b < g / 3'

# check_octree_view BEFORE AFTER: the C key's cell outlines, in the levels'
# colours (drawn unlit, so exact), are in AFTER and not in BEFORE; BEFORE, the
# plain screen, has no root cell green.
check_octree_view() {
  local outline='(r == 255 && g == 215 && b == 0) || (r == 255 && g == 64 && b == 255) || (r == 0 && g == 229 && b == 255) || (r == 159 && g == 127 && b == 255)'
  [[ $(count_pixels "$1" "$outline") -lt 20 ]] || fail "outline colours before the C key in $1"
  [[ $(count_pixels "$2" "$outline") -gt 300 ]] || fail "no cell outlines after the C key in $2"
  [[ $(count_pixels "$1" "$ROOT_GREEN") -lt 20 ]] || fail "root cell green before the R key in $1"
}

# check_root_spheres NAME READ_COUNTER: with the R key on, screenshots 0.3 s
# apart until one shows a count above 0 on the fifth line ("Root Cell
# Spheres = N", read with the counter's reader) and green spheres; keeps the
# last as NAME.png. At some points of the camera's sweep every one of the
# root cell's spheres is out of view, for up to about 300 frames (5 s at 60
# frames a second, longer on a busy machine), and a screenshot under Wine
# can fall between the frame and its text; so it looks over 600 frames of the
# sweep (the counter read from the same screenshots), or 40 s where the
# counter cannot be read, before it fails.
check_root_spheres() {
  local attempt=0 count green frame first="" started
  started=$(now)
  while :; do
    attempt=$((attempt + 1))
    shoot "$1.png" > /dev/null
    count=$("$2" "$1.png" 110 160 2> /dev/null) || count=unreadable
    green=$(count_pixels "$1.png" "$ROOT_GREEN")
    if [[ $count != unreadable && $count -gt 0 && $green -gt 20 ]]; then
      echo "root cell spheres: $count counted, $green green pixels in screenshot $attempt"
      return 0
    fi
    frame=$("$2" "$1.png" 2> /dev/null) || frame=""
    [[ -z "$first" ]] && first="$frame"
    echo "$1: screenshot $attempt, frame ${frame:-unreadable}: root cell spheres $count, $green green pixels" >&2
    [[ -n "$first" && -n "$frame" ]] && ((frame - first >= 600)) && break
    awk -v from="$started" -v to="$(now)" 'BEGIN { exit !(to - from >= 40) }' && break
    sleep 0.3
  done
  fail "no root cell spheres after the R key in $1.png ($attempt screenshots; the last: count $count, $green green pixels)"
}

# check_engine_keys NAME READ_COUNTER: with the C and R keys on (the root
# count at y 110, the legend at y 132), T adds the engine line at y 154 and E
# switches the engine. The line's time is read with the counter's reader from
# where the engine's name ends: "Engine = reference octree, " takes 27 cells
# (digits from x 216), "Engine = flat octree, " 22 (from x 176), so a number
# read there names the engine too. Up to 6 screenshots 0.3 s apart for each,
# kept as NAME-reference.png and NAME-flat.png; the legend's numbers show the
# levels' red and yellow on black in the first.
check_engine_keys() {
  local engine x attempt us
  xdotool key t
  for engine in reference flat; do
    [[ $engine == flat ]] && xdotool key e
    if [[ $engine == reference ]]; then x=216; else x=176; fi
    sleep 0.5
    us=""
    for attempt in $(seq 6); do
      shoot "$1-$engine.png" > /dev/null
      us=$("$2" "$1-$engine.png" 154 "$x" 2> /dev/null) && break
      us=""
      echo "$1-$engine.png: screenshot $attempt: no $engine engine line" >&2
      sleep 0.3
    done
    if [[ -n $us ]]; then
      echo "engine line: $engine octree, $us us a frame"
    else
      fail "no \"Engine = $engine octree, N us a frame\" line at y 154 in $1-$engine.png"
    fi
  done
  convert "$1-reference.png" -crop 112x16+104+132 +repage "$1-legend.png"
  [[ $(count_pixels "$1-legend.png" 'r > 200 && g < 100 && b < 100') -gt 5 ]] || fail "no level 1 red in the legend of $1-reference.png"
  [[ $(count_pixels "$1-legend.png" 'r > 200 && g > 180 && b < 60') -gt 5 ]] || fail "no level 2 yellow in the legend of $1-reference.png"
  [[ $(count_pixels "$1-legend.png" 'r == 0 && g == 0 && b == 0') -gt 300 ]] || fail "no black behind the legend's numbers in $1-reference.png"
}
