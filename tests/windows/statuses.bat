@ECHO OFF
REM Calls dayturn.exe as a batch file would, and checks every status it
REM gives both by %ERRORLEVEL% and by IF ERRORLEVEL, which is true for the
REM status and every status above it.
SET FAILED=0

dayturn.exe WEEK > ROLLED.TXT
IF NOT "%ERRORLEVEL%" == "0" CALL :FAIL "a rolled file gave %ERRORLEVEL%"
IF ERRORLEVEL 1 CALL :FAIL "IF ERRORLEVEL 1 after a rolled file"

dayturn.exe > USAGE.TXT
IF NOT "%ERRORLEVEL%" == "1" CALL :FAIL "no argument gave %ERRORLEVEL%"
IF NOT ERRORLEVEL 1 CALL :FAIL "IF ERRORLEVEL 1 after no argument"
IF ERRORLEVEL 2 CALL :FAIL "IF ERRORLEVEL 2 after no argument"

dayturn.exe NOSUCH > MISSING.TXT
IF NOT "%ERRORLEVEL%" == "2" CALL :FAIL "a missing file gave %ERRORLEVEL%"
IF NOT ERRORLEVEL 2 CALL :FAIL "IF ERRORLEVEL 2 after a missing file"
IF ERRORLEVEL 3 CALL :FAIL "IF ERRORLEVEL 3 after a missing file"

dayturn.exe LONGDATE > REFUSED.TXT
IF NOT "%ERRORLEVEL%" == "3" CALL :FAIL "a refused file gave %ERRORLEVEL%"
IF NOT ERRORLEVEL 3 CALL :FAIL "IF ERRORLEVEL 3 after a refused file"
IF ERRORLEVEL 4 CALL :FAIL "IF ERRORLEVEL 4 after a refused file"

dayturn.exe /? > HELP.TXT
IF NOT "%ERRORLEVEL%" == "0" CALL :FAIL "/? gave %ERRORLEVEL%"
IF ERRORLEVEL 1 CALL :FAIL "IF ERRORLEVEL 1 after /?"

dayturn.exe -h > HELP_H.TXT
IF NOT "%ERRORLEVEL%" == "0" CALL :FAIL "-h gave %ERRORLEVEL%"
IF ERRORLEVEL 1 CALL :FAIL "IF ERRORLEVEL 1 after -h"

IF "%FAILED%" == "0" ECHO ALL PASSED
GOTO :EOF

:FAIL
ECHO FAIL: %~1
SET FAILED=1
GOTO :EOF
