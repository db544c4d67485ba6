"""The command-line tools: bendoscope-curve, bendoscope-scan and bendoscope-plot."""
