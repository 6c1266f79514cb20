#!/usr/bin/python3
"""The page draws the show's own pixels: with the manual clock (?clock=manual) the page
makes exactly the passes it is given, and at each chosen time the back surface holds the
same words as trelvin-frames --raw at that time, and the canvas shows the same colours
(the top byte of a word is not shown; the canvas is opaque).

With --reduce-flashing the page's "reduce flashing" switch is turned on first (and must
still be on once the page is loaded again), and the words are those of
trelvin-frames --reduce-flashing.

With --build plain or --build simd the page is told which of its two builds to run (and
must say it runs that one); without it the page picks, as it does for a visitor.

With --plain-host the page comes from a server that sends no cross-origin isolation
headers, as most static hosts do: the page has no shared memory and must run its
single-threaded form, with the same words.

usage: test_pixels.py SITE_DIR TRELVIN_FRAMES [--reduce-flashing] [--build plain|simd] [--plain-host]"""
import base64
import os
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts: the tests leave the tree as it was
import browser  # noqa: E402
from browser import fail

# Across the show's windows: the fade-in with the zoom blur, the strobe, each background,
# the overlays, the mask pair, the shear wipe, the flashes and the end. One pass at 0
# comes first, as the page makes it before the first step.
TIMES = [0, 500, 5000, 13600, 19999, 20500, 21000, 34000, 45000, 59700, 67000, 74000, 99000,
         110000, 126000, 150020, 159650, 165000, 179990]


def main():
    site, frames_tool = sys.argv[1], sys.argv[2]
    options = sys.argv[3:]
    reduce = '--reduce-flashing' in options
    build = options[options.index('--build') + 1] if '--build' in options else None
    plain_host = '--plain-host' in options
    if plain_host:
        build = 'single'
    query = '?clock=manual' + (f'&build={build}' if build and not plain_host else '')
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([frames_tool, '--times', ','.join(map(str, TIMES)), '--out', scratch, '--raw']
                       + (['--reduce-flashing'] if reduce else []), check=True)
        with browser.Server(site, plain=plain_host) as server:
            driver = browser.chromium()
            try:
                driver.get(server.address + query)
                browser.wait_for(driver, 'return trelvin.stats().state === 1', 30, 'the show never became ready')
                running = driver.execute_script('return trelvin.stats().build')
                if build and running != build:
                    fail(f'the page runs its {running} build, not the {build} one it was asked for')
                print(f'the page runs its {running} build', flush=True)
                if reduce:
                    driver.find_element('id', 'reduce-flashing').click()
                    if not driver.execute_script('return trelvin.stats().startShown'):
                        fail('the "reduce flashing" switch started the show')
                    driver.refresh()
                    browser.wait_for(driver, 'return trelvin.stats().state === 1', 30, 'the show never became ready')
                    if not driver.find_element('id', 'reduce-flashing').is_selected():
                        fail('"reduce flashing" was not remembered')
                driver.find_element('id', 'start-button').click()
                browser.wait_for(driver, 'return trelvin.stats().state === 2', 10, 'the show did not start')
                mismatches = []
                for t in browser.manual_passes(driver, TIMES):
                    want = open(os.path.join(scratch, f'frame-{t}.bin'), 'rb').read()
                    back = browser.back_words(driver)
                    shown = base64.b64decode(driver.execute_script('return trelvin.test.canvasBytes()'))
                    expected_canvas = bytearray(len(want))
                    expected_canvas[0::4] = want[2::4]
                    expected_canvas[1::4] = want[1::4]
                    expected_canvas[2::4] = want[0::4]
                    expected_canvas[3::4] = b'\xff' * (len(want) // 4)
                    if back != want:
                        mismatches.append(f'{t} ms, back surface: {browser.first_difference(back, want)}')
                    elif shown != bytes(expected_canvas):
                        mismatches.append(f'{t} ms, canvas (RGBA): {browser.first_difference(shown, bytes(expected_canvas))}')
                    else:
                        print(f'{t} ms: {len(want) // 4} words equal', flush=True)
                errors = browser.console_errors(driver)
                if errors:
                    mismatches.append('console errors: ' + '; '.join(entry['message'] for entry in errors))
            finally:
                driver.quit()
    if mismatches:
        fail('\n  '.join(['the page differs from trelvin-frames:'] + mismatches))
    print('ok')


if __name__ == '__main__':
    main()
