@echo off
rem Opens a command prompt in the notebook's data folder, with zrvtool on its PATH.
title Zorvantic command prompt
set "PATH=%~dp0;%PATH%"
if not exist "%LOCALAPPDATA%\Zorvantic" mkdir "%LOCALAPPDATA%\Zorvantic"
cd /d "%LOCALAPPDATA%\Zorvantic"
echo This is your notebook folder; zrvtool --help lists what zrvtool does.
