  5 =input file
 13 =title
999 =result file prefix

