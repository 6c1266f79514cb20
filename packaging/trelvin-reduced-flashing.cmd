@echo off
rem Starts the show with reduced flashing. "start" returns at once, so the console
rem window closes and the show runs on its own.
start "" "%~dp0trelvin.exe" --reduce-flashing
