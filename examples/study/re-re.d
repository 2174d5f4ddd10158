Cantilever beam: tip load study
C:\ffsolver
 5
0.10
0.25
0.50
0.75
0.90
