#!/usr/bin/env bash
# Prints the number on the "Counter = N" line of a screenshot of the demo on an
# 800 x 600 screen (the back buffer unscaled): the line's text starts at
# (0, 88) in 8 x 16 Unifont cells, so the digits sit at x = 80, 88, ... and
# are matched cell by cell against the same font's digits drawn by ImageMagick.
# Another line's number is read the same way from its y and its first digit's
# x: "Root Cell Spheres = N", the fifth line, is at y 110 with digits from x 160.
#
#   read_counter.sh PNG [LINE_Y FIRST_DIGIT_X]
set -euo pipefail
shot="$1" line_y="${2:-88}" first_x="${3:-80}"
font="${UNIFONT:-/usr/share/fonts/opentype/unifont/unifont.otf}"

bits() {  # plain PBM on stdin -> one line per row of 0 (white) and 1 (black)
  awk 'NR == 1 { next } NR == 2 { w = $1; next } { gsub(/[ \t]/, ""); s = s $0 }
       END { for (i = 0; i * w < length(s); ++i) print substr(s, i * w + 1, w) }'
}

templates=$(convert -background white -fill black -font "$font" -pointsize 16 -density 72 label:0123456789 \
              -crop 80x16+0+0 +repage -threshold 50% -compress none pbm:- | bits)
line=$(convert "$shot" -crop 800x16+0+"$line_y" +repage -colorspace gray -threshold 50% -compress none pbm:- | bits)

awk -v templates="$templates" -v line="$line" -v first_x="$first_x" 'BEGIN {
  nt = split(templates, t, "\n"); nl = split(line, l, "\n")
  if (nt < 16 || nl < 16) { print "unreadable" > "/dev/stderr"; exit 1 }
  number = ""
  for (cell = 0; cell < 12; ++cell) {
    x = first_x + 8 * cell; found = ""
    for (d = 0; d < 10 && found == ""; ++d) {
      same = 1
      for (r = 1; r <= 16 && same; ++r) if (substr(l[r], x + 1, 8) != substr(t[r], 8 * d + 1, 8)) same = 0
      if (same) found = d
    }
    if (found == "") break
    number = number found
  }
  if (number == "") { print "no digits found" > "/dev/stderr"; exit 1 }
  print number
}'
