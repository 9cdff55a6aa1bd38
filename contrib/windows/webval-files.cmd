@echo off
rem webval-files.cmd: webval on many files and folders at once, one exit status for all.
rem   webval-files [-j N] [--warnings] [--] FILE|FOLDER...
rem .html and .htm are html, .xhtml and .xht are xhtml, .css is css; folders are walked for
rem such files in sorted order (and named by their full paths). Every report is printed in the order of the arguments, as
rem webval printed it. Files are checked one at a time here: -j is accepted and has no effect.
rem Exit status: 1 when a report holds an error (with --warnings, a warning too) or webval
rem could not check a file (it says why on standard error), 2 on a usage error, else 0.
setlocal EnableExtensions DisableDelayedExpansion
set "webval=%~dp0webval.exe"
set warnings=0
set status=0
set out=%TEMP%\webval-files-%RANDOM%%RANDOM%.txt
set "err=%out%.err"

:options
if "%~1"=="" goto usage
if "%~1"=="--warnings" (set warnings=1& shift & goto options)
if "%~1"=="-j" (if "%~2"=="" goto usage
  shift & shift & goto options)
if "%~1"=="--" (shift & goto files)
set "first=%~1"
if "%first:~0,1%"=="-" goto usage

:files
if "%~1"=="" goto done
if exist "%~1\*" goto folder
if exist "%~1" goto file
echo webval-files: "%~1": no such file or folder 1>&2
set status=2
goto done
:folder
rem Every file of the folder and below, by name; those of other types are passed over.
for /f "delims=" %%f in ('dir /s /b /a-d /o:n "%~1" 2^>nul') do call :one "%%f" quiet
shift
goto files
:file
call :one "%~1"
shift
goto files

:one
set "type="
if /i "%~x1"==".html" set type=html
if /i "%~x1"==".htm" set type=html
if /i "%~x1"==".xhtml" set type=xhtml
if /i "%~x1"==".xht" set type=xhtml
if /i "%~x1"==".css" set type=css
if defined type goto run
if not "%~2"=="quiet" echo webval-files: skipped "%~1": not a .html, .htm, .xhtml, .xht or .css file 1>&2
goto :eof
:run
"%webval%" %type% "%~1" > "%out%" 2> "%err%"
if errorlevel 1 set status=1
type "%out%"
type "%err%" 1>&2
for %%s in ("%err%") do if %%~zs gtr 0 set status=1
rem A finding line reads PATH:LINE:COL:E: message; no Windows path holds ":E: " itself.
find ":E: " "%out%" >nul
if not errorlevel 1 set status=1
if %warnings%==0 goto :eof
find ":W: " "%out%" >nul
if not errorlevel 1 set status=1
goto :eof

:usage
echo Usage: webval-files [-j N] [--warnings] [--] ^<file or folder^>... 1>&2
exit /b 2

:done
if exist "%out%" del "%out%"
if exist "%err%" del "%err%"
exit /b %status%
