# The mostly static scene as a picture: median time per frame against the
# number of statics S, one line per method, for 10^3 movers on the left and
# 10^4 on the right, both axes on a log scale. A flat line is a frame that
# does not grow with the statics.
#
# gnuplot -c bench/peers/world_broad_phase_plot.gp DATA_DIR OUT.png
# reads DATA_DIR/world-broad-phase-static-few.dat and
# DATA_DIR/world-broad-phase-static-many.dat as world_broad_phase_scale
# writes them.

dir = ARG1
out = ARG2

set terminal pngcairo size 1400,620 font "DejaVu Sans,11" enhanced
set output out
set datafile separator "\t"

set logscale xy
set grid xtics ytics mytics lc rgb "#dddddd"
set xrange [7e4:1.4e6]
set format x "10^{%T}"
set format y "%g"
set xlabel "static spheres S"
set ylabel "median time per frame (ms)"
set key top left font ",10" samplen 2
# The world broad phase dark blue, the flat engine's uses in lighter blues,
# Bullet orange.
set linetype 1 lc rgb "#0a2f66" lw 3 pt 7 ps 1.3
set linetype 2 lc rgb "#7fa8dd" lw 2 pt 4 dt 3
set linetype 3 lc rgb "#1b6ac9" lw 2 pt 5 dt 2
set linetype 4 lc rgb "#4f8fd9" lw 2 pt 9 dt 4
set linetype 5 lc rgb "#e07b00" lw 2 pt 11

set multiplot layout 1,2 title "Moving spheres among static ones (one run, one core, this machine)" font ",13"

set title "10^3 moving"
plot for [i=2:*] dir."/world-broad-phase-static-few.dat" using 1:i with linespoints title columnheader(i)

set title "10^4 moving"
plot for [i=2:*] dir."/world-broad-phase-static-many.dat" using 1:i with linespoints title columnheader(i)

unset multiplot
