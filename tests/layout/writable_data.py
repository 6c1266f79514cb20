#!/usr/bin/python3
"""Lists the writable data of the show's libraries and fails on any outside the list below.

A run's state is one value, TheRun (src/show/run_state.h): a variable anywhere else would
outlive the run and make a second run differ from the first, and only behaviour tests
would notice. The symbols looked at are nm's data and bss classes (D, d, B, b), less those
in .data.rel.ro: constant tables and references that hold addresses are placed there by
the compiler, and the loader makes that section read-only once it has relocated it.

Usage: writable_data.py BUILD_DIR. Exit 1 on a symbol outside the list, or a listed one
that is gone (so that the list stays as short as the code)."""
import glob
import os
import subprocess
import sys

# (library, demangled symbol): why it may stay outside the run's state.
ALLOWED = {
    # The run's state itself.
    ('trelvin_run', 'TheRun'),
    # The platform handle: the backend the program made, set by its entry.
    ('trelvin_platform', 'ThePlatform'),
    # The backends' process-wide facts and hooks: the scheduler's broker set once, each
    # thread's own id (thread-local), the lock around SDL's one sound device, PipeWire's
    # library started once, whether the system bus is there (asked once).
    ('trelvin_platform', '(anonymous namespace)::Broker'),
    ('trelvin_platform', 'CurrentThreadId()::id'),
    ('trelvin_platform', 'guard variable for CurrentThreadId()::id'),
    ('trelvin_sdl', '(anonymous namespace)::SoundDeviceMutex'),
    ('trelvin_sdl', '(anonymous namespace)::PipeWireStarted'),
    ('trelvin_sdl', '(anonymous namespace)::AskRealtimeKit(long, bool)::present'),
    ('trelvin_sdl', 'guard variable for (anonymous namespace)::AskRealtimeKit(long, bool)::present'),
    # AllocPages' record of the blocks it handed out, the process's own allocator.
    ('trelvin_support', '(anonymous namespace)::BlockSizes()::sizes'),
    ('trelvin_support', 'guard variable for (anonymous namespace)::BlockSizes()::sizes'),
    # The built-in song's image, decoded once per process and never changed after.
    ('trelvin_show', 'BuiltinModuleImage()::image'),
    ('trelvin_show', 'guard variable for BuiltinModuleImage()::image'),
    # Which vector path runs, one switch for the visuals, the mixer, the codec and the
    # importer: chosen from the processor at start, or by the twin tests.
    ('trelvin_support', '(anonymous namespace)::UsePacked'),
    # The music: the player's state and the sound output's block belong to the streaming
    # thread, and a song may play across a run's start (a tool starts it, then draws);
    # a thread that did not end in time keeps its block until it does.
    ('trelvin_player', 'Player'),
    ('trelvin_output', 'SoundOutput'),
    ('trelvin_output', '(anonymous namespace)::Abandoned'),
}
# The tools' own library is not the show's.
SKIPPED = {'trelvin_tool_common'}


def writable_symbols(archive):
    out = subprocess.run(['nm', '--defined-only', '-C', '--format=sysv', archive],
                         check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = [f.strip() for f in line.split('|')]
        if len(fields) < 7 or fields[2] not in ('D', 'd', 'B', 'b'):
            continue
        if fields[6].startswith('.data.rel.ro'):
            continue
        yield fields[0]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    archives = sorted(glob.glob(os.path.join(sys.argv[1], 'libtrelvin_*.a')))
    if not archives:
        sys.exit('writable_data.py: no libtrelvin_*.a in ' + sys.argv[1])
    found = set()
    for archive in archives:
        library = os.path.basename(archive)[3:-2]
        if library in SKIPPED:
            continue
        found |= {(library, name) for name in writable_symbols(archive)}
    failed = False
    for library, name in sorted(found - ALLOWED):
        print(f'writable outside the run\'s state: {name} in lib{library}.a')
        failed = True
    libraries = {os.path.basename(a)[3:-2] for a in archives}
    for library, name in sorted(ALLOWED - found):
        if library in libraries:
            print(f'listed but gone (take it off the list): {name} in lib{library}.a')
            failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
