TITLE   cantilever beam, load factor study
UNITS   N MM
MATE    1  steel         210000.0       0.3
MATE    2  aluminium      70000.0      0.33
    1    3 NODE
         1       0.0       0.0
         2     500.0       0.0
    2    9 ELEM
  beam elements
  connectivity
  entries                                   2
    1    1    2            0.0       0.0       0.0       0.0       0.0       0.0
    2    1    2
    3    2    3
    3    9 SPRG
  tip spring
  stiffness
  entries                                   0
    1    2    1000.0
    4    7 LOAD
    2      -100.0
MTRX  stiffness scale      1.00000
MTRX  load factor          1.00000
END
