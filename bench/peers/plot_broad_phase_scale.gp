# The scale benchmark as a picture: median time per frame against the number
# of spheres, one line per method, both axes on a log scale, the sliding
# scenes on the left and the uniform ones on the right. A line of slope 1 is
# linear growth.
#
# gnuplot -c bench/peers/plot_broad_phase_scale.gp DATA_DIR OUT.png
# reads DATA_DIR/broad-phase-scale-sliding.dat and
# DATA_DIR/broad-phase-scale-uniform.dat as broad_phase_scale writes them.

dir = ARG1
out = ARG2

set terminal pngcairo size 1500,650 font "DejaVu Sans,11" enhanced
set output out
set datafile separator "\t"
set datafile missing "-"

set logscale xy
set grid xtics ytics mytics lc rgb "#dddddd"
set xrange [700:1.4e6]
set yrange [0.02:1e5]
set format x "10^{%T}"
set format y "%g"
set xlabel "spheres"
set ylabel "median time per frame (ms)"
set key top left font ",9" samplen 2
# In the order of the methods' columns: the flat engine's two modes and the
# reference in blues, FCL's tree greens (refitted solid, rebuilt dashed,
# registered afresh dotted),
# Bullet oranges (the sweep, DBVT with its own margin, DBVT with the scene's),
# the sweeps reds (sort on x solid, insertion dashed), brute force grey.
set linetype 1 lc rgb "#0a2f66" lw 3 pt 7 ps 1.2
set linetype 2 lc rgb "#1b6ac9" lw 2 pt 5 dt 2
set linetype 3 lc rgb "#7fa8dd" lw 2 pt 4 dt 3
set linetype 4 lc rgb "#2b9a4a" lw 2 pt 9
set linetype 5 lc rgb "#145a2a" lw 2 pt 8 dt 2
set linetype 6 lc rgb "#6cc47f" lw 2 pt 6 dt 3
set linetype 7 lc rgb "#e07b00" lw 2 pt 11
set linetype 8 lc rgb "#f2b950" lw 2 pt 13
set linetype 9 lc rgb "#9c4f00" lw 2 pt 12 dt 2
set linetype 10 lc rgb "#c0392b" lw 2 pt 15
set linetype 11 lc rgb "#7b1010" lw 2 pt 14 dt 2
set linetype 12 lc rgb "#9a9a9a" lw 2 pt 2

set multiplot layout 1,2 title "Broad phases from 10^3 to 10^6 spheres (one run, one core, this machine)" font ",13"

set title "Sliding scenes (the demo's floor density)"
plot for [i=2:*] dir."/broad-phase-scale-sliding.dat" using 1:i with linespoints title columnheader(i)

set title "Uniform scenes (spheres through a cube)"
plot for [i=2:*] dir."/broad-phase-scale-uniform.dat" using 1:i with linespoints title columnheader(i)

unset multiplot
