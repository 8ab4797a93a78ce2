# The broad-phase comparison as a picture: median time per frame and
# candidate pairs per frame, each workload a cluster of bars, one bar per
# method, both on a log scale.
#
# gnuplot -c bench/peers/plot_broad_phases.gp DATA_DIR OUT.png
# reads DATA_DIR/broad-phase-times.dat and DATA_DIR/broad-phase-candidates.dat
# as broad_phase_compare writes them.

dir = ARG1
out = ARG2

set terminal pngcairo size 1500,620 font "DejaVu Sans,11" enhanced
set output out
set datafile separator "\t"

set style data histograms
set style histogram clustered gap 1.5
set style fill solid 0.85 border -1
set boxwidth 0.95
set logscale y
set grid ytics mytics lc rgb "#dddddd"
set xtics nomirror scale 0
set ytics nomirror
set key top left horizontal maxcols 4 samplen 1.5 font ",10"
# In the order of the methods' columns: the octree and its flat engine in
# blues, brute force grey, Bullet orange, FCL green.
set linetype 1 lc rgb "#1b6ac9"
set linetype 2 lc rgb "#0a2f66"
set linetype 3 lc rgb "#9a9a9a"
set linetype 4 lc rgb "#e07b00"
set linetype 5 lc rgb "#f2b950"
set linetype 6 lc rgb "#2b9a4a"
set linetype 7 lc rgb "#8fd19e"

set multiplot layout 1,2 title "Broad phases on the same recorded frames (one run, this machine)" font ",13"

set title "Median time per frame (ms, log scale; lower is better)"
set yrange [0.01:300]
set format y "%g"
plot for [i=2:*] dir."/broad-phase-times.dat" using i:xtic(1) title columnheader(i)

set title "Candidate pairs per frame (log scale)"
set yrange [10:1e8]
set format y "10^{%T}"
plot for [i=2:*] dir."/broad-phase-candidates.dat" using i:xtic(1) title columnheader(i)

unset multiplot
