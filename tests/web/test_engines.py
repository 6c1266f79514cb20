#!/usr/bin/python3
"""The page in one browser engine (chromium, firefox or webkit), as visitors get it:

1. From a server that sends the cross-origin isolation headers, on the manual clock
   (?clock=manual): at five times the back surface holds the words of trelvin-frames
   --raw, in whichever form the engine gets (WebKitGTK withholds shared memory even so,
   and runs the single-threaded form).
2. From a plain static server (no such headers), on the real clock with a sound output:
   the start button starts the show, which presents changing frames with its sound
   playing; Escape brings the end screen and "play again" runs it once more. The frames
   a second are printed, not asserted (tools/web-measure.py measures the pace).
3. From the plain server without a sound output: the show starts all the same, silent,
   and says so. Firefox is given no sound server, where its AudioContext never starts;
   Chromium's headless sound and WebKitGTK's GStreamer run without one, so there the page
   gets an AudioContext whose start never comes, which is what a browser without a sound
   output gives it.

usage: test_engines.py ENGINE SITE_DIR TRELVIN_FRAMES"""
import base64
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts: the tests leave the tree as it was
import browser  # noqa: E402
import engines  # noqa: E402
from browser import fail  # noqa: E402

TIMES = [0, 5000, 45000, 110000, 150020, 165000]  # the first pass at 0, then five times
COMPARED = TIMES[1:]
READY = 'return trelvin.stats().state === 1'
# The browser's own frames, counted beside the page's.
COUNT_FRAMES = """
  if (!window.browserFrames) {
    window.browserFrames = 0;
    const count = () => { window.browserFrames++; requestAnimationFrame(count); };
    requestAnimationFrame(count);
  }"""
# An AudioContext that never starts, as in a browser with no sound output.
NO_AUDIO = 'AudioContext.prototype.resume = function () { return new Promise(() => {}); };'


def words_at_times(page, address, scratch):
    page.get(address + '?clock=manual')
    page.wait_for(READY, 60, 'the show never became ready')
    form = page.js('return trelvin.stats().form')
    page.click('start-button')
    page.wait_for('return trelvin.stats().state === 2', 20, 'the show did not start')
    mismatches = []
    for n, t in enumerate(TIMES):
        if n == 0:
            page.js_async('trelvin.test.presented(1).then(arguments[0])')
        else:
            page.js_async(f'trelvin.test.step({t}).then(arguments[0])')
        if t not in COMPARED:
            continue
        want = open(os.path.join(scratch, f'frame-{t}.bin'), 'rb').read()
        back = base64.b64decode(page.js('return trelvin.test.backWords()'))
        if back != want:
            mismatches.append(f'{t} ms: {browser.first_difference(back, want)}')
    if mismatches:
        fail('\n  '.join([f'the {form} form differs from trelvin-frames:'] + mismatches))
    print(f'isolated host: the {form} form; at {", ".join(map(str, COMPARED))} ms the words equal '
          "trelvin-frames'", flush=True)


def check_playing(page, when, sound):
    page.wait_for('return trelvin.stats().framesPresented > 10', 30, f'{when}: no frames presented')
    stats = 'const s = trelvin.stats(); s.browserFrames = window.browserFrames; return s;'
    before = page.js(stats)
    first = page.js('return trelvin.test.canvasBytes()')
    time.sleep(3)
    after = page.js(stats)
    seconds = (after['now'] - before['now']) / 1000
    presented = after['framesPresented'] - before['framesPresented']
    played = after['framesPlayed'] - before['framesPlayed']
    print(f'{when}: {after["form"]} form, {presented / seconds:.1f} frames a second presented '
          f'({after["browserFrames"] - before["browserFrames"]} browser frames in {seconds:.2f} s), '
          f'pass median {after["passMedianMicros"]} us; sound {after["sound"]} '
          f'({after["audioState"]}), {played} frames played, {after["lateUnderruns"]} late underruns',
          flush=True)
    if after['state'] != 2:
        fail(f'{when}: the show is not running (state {after["state"]})')
    if presented < 10:
        fail(f'{when}: {presented} frames presented in {seconds:.2f} s')
    if page.js('return trelvin.test.canvasBytes()') == first:
        fail(f'{when}: the canvas did not change in 3 s')
    if after['sound'] != sound:
        fail(f'{when}: sound is "{after["sound"]}", not "{sound}"')
    if sound == 'on' and played < 0.5 * 44100 * seconds:
        fail(f'{when}: the worklet took {played} frames in {seconds:.2f} s')
    if sound == 'none' and 'No sound' not in after['notice']:
        fail(f'{when}: nothing on screen says the show is silent (notice "{after["notice"]}")')


def play_and_again(page, address):
    page.get(address)
    page.wait_for(READY, 60, 'the show never became ready (plain host)')
    page.js(COUNT_FRAMES)
    page.click('start-button')
    check_playing(page, 'plain host, first run', 'on')
    page.escape()
    page.wait_for('return trelvin.stats().endShown', 10, 'Escape did not bring the end screen')
    page.click('again')
    page.wait_for('return trelvin.stats().runs === 2 && trelvin.stats().state === 2', 20,
                  '"play again" did not start the show again')
    check_playing(page, 'plain host, play again', 'on')


def without_sound(page, address, fake):
    page.get(address)
    page.wait_for(READY, 60, 'the show never became ready (no sound output)')
    page.js(COUNT_FRAMES)
    if fake:
        page.js(NO_AUDIO)
    page.click('start-button')
    page.wait_for('return trelvin.stats().state === 2', 15,
                  'without a sound output the show did not start')
    check_playing(page, 'no sound output', 'none')


def main():
    engine, site, frames_tool = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as scratch, engines.SoundServer() as sound, \
            engines.Display() as display:
        subprocess.run([frames_tool, '--times', ','.join(map(str, TIMES)), '--out', scratch, '--raw'],
                       check=True, stdout=subprocess.DEVNULL)
        with browser.Server(site) as isolated, browser.Server(site, plain=True) as plain:
            page = engines.open_page(engine, sound.env, display.name)
            try:
                words_at_times(page, isolated.address, scratch)
                play_and_again(page, plain.address)
            finally:
                page.quit()
            page = engines.open_page(engine, engines.NO_SOUND, display.name)
            try:
                without_sound(page, plain.address, fake=engine != 'firefox')
            finally:
                page.quit()
    print('ok')


if __name__ == '__main__':
    main()
