@echo off
rem solver run for one case of the study
set EXE_DIR=

"%EXE_DIR%\ffsolve.exe" ff_filelist.d
