# The flat engine's speed-up on 1 to 8 threads (flat_threads_bench --dat):
#   gnuplot -e "data='docs/flat-threads.dat'; out='docs/flat-threads.png'" bench/plot_flat_threads.gp
if (!exists("data")) data = 'docs/flat-threads.dat'
if (!exists("out")) out = 'docs/flat-threads.png'
set terminal pngcairo size 900,560 font ",11"
set output out
set title "Flat engine: File + CollectOverlappingPairs per frame, speed-up over one thread"
set xlabel "threads"
set ylabel "speed-up (time on 1 thread / time on n)"
set xrange [0.8:8.5]
set yrange [0:8.5]
set xtics (1, 2, 4, 8)
set grid
set key top left
plot x with lines dashtype 2 linecolor "gray" title "ideal", \
     data using ($4):(strcol(1) eq "sliding" && $2 == 1000 ? $8 : 1/0) with linespoints pt 7 title "sliding 10^3", \
     data using ($4):(strcol(1) eq "uniform" && $2 == 1000 ? $8 : 1/0) with linespoints pt 5 title "uniform 10^3", \
     data using ($4):(strcol(1) eq "sliding" && $2 == 10000 ? $8 : 1/0) with linespoints pt 7 title "sliding 10^4", \
     data using ($4):(strcol(1) eq "uniform" && $2 == 10000 ? $8 : 1/0) with linespoints pt 5 title "uniform 10^4", \
     data using ($4):(strcol(1) eq "sliding" && $2 == 100000 ? $8 : 1/0) with linespoints pt 7 title "sliding 10^5", \
     data using ($4):(strcol(1) eq "uniform" && $2 == 100000 ? $8 : 1/0) with linespoints pt 5 title "uniform 10^5", \
     data using ($4):(strcol(1) eq "sliding" && $2 == 1000000 ? $8 : 1/0) with linespoints pt 7 title "sliding 10^6", \
     data using ($4):(strcol(1) eq "uniform" && $2 == 1000000 ? $8 : 1/0) with linespoints pt 5 title "uniform 10^6"
