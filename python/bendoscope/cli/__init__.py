"""The study tools: bendoscope-curve, bendoscope-scan and bendoscope-plot, and the options they share."""
