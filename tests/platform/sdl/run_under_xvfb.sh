#!/bin/sh
# Runs a test program on a private Xvfb screen of 1024 x 768 (4:3, larger
# than the 800 x 600 back buffer), so display tests need no running display
# and never touch the user's.
exec xvfb-run -a -s "-screen 0 1024x768x24" "$@"
