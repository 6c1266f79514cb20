#!/usr/bin/python3
"""The show in headless Chromium: the start button starts it; the page goes on presenting
frames, every image the show makes reaches the canvas, and they show the show (not blank,
changing); the AudioContext runs and the worklet plays the ring without an underrun after
the first 100 ms; the page runs its SIMD build, as Chromium has WebAssembly's vectors;
Escape ends the show and brings the end screen, whose "play again" runs
it once more; nothing is logged as an error on the console.

usage: test_show.py SITE_DIR"""
import base64
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts: the tests leave the tree as it was
import browser  # noqa: E402
from browser import fail


def canvas(driver):
    return base64.b64decode(driver.execute_script('return trelvin.test.canvasBytes()'))


def check_picture(driver, when):
    first = canvas(driver)
    time.sleep(0.5)
    second = canvas(driver)
    colours = {first[i:i + 3] for i in range(0, len(first), 4 * 97)}
    if len(colours) < 2:
        fail(f'{when}: the canvas is blank ({len(colours)} colour)')
    if first == second:
        fail(f'{when}: the canvas did not change in 0.5 s')
    if any(first[i] != 255 for i in range(3, len(first), 4 * 101)):
        fail(f'{when}: the canvas is not opaque')


# The browser's own frames, counted by a callback of the test's beside the page's.
COUNT_FRAMES = """
  if (!window.browserFrames) {
    window.browserFrames = 0;
    const count = () => { window.browserFrames++; requestAnimationFrame(count); };
    requestAnimationFrame(count);
  }"""
STATS = 'const s = trelvin.stats(); s.browserFrames = window.browserFrames; return s;'


def check_running(driver, when):
    browser.wait_for(driver, 'return trelvin.stats().framesPresented > 10', 20,
                     f'{when}: no frames presented')
    before = driver.execute_script(STATS)
    time.sleep(3)
    after = driver.execute_script(STATS)
    seconds = (after['now'] - before['now']) / 1000
    frames = after['browserFrames'] - before['browserFrames']
    presented = after['framesPresented'] - before['framesPresented']
    passes = after['passCount'] - before['passCount']
    print(f'{when}: {presented} frames presented in {frames} browser frames ({seconds:.2f} s); the show made '
          f'{passes} passes (median {after["passMedianMicros"]} us); sound {after["audioState"]} at '
          f'{after["audioRate"]} Hz, {after["framesPlayed"]} frames played, '
          f'{after["underruns"]} underruns ({after["lateUnderruns"]} after 100 ms)', flush=True)
    # The page puts an image on the canvas in each browser frame for which the show has one
    # ready, and the show starts its next pass once the image is taken. How many of the
    # browser's frames get one depends on the load on the machine (the show's thread must
    # be woken and run within a frame): 106 of 184 once with the rest of the suite beside
    # it, all but a few when idle. So the pace is measured (tools/web-measure.py), not
    # asserted. What holds under any load: the page goes on presenting, and every image the
    # show made reached the canvas (a frame or two in flight at either end of the interval;
    # the show drops one only when the page has not taken the last for 100 ms).
    if presented < 10:
        fail(f'{when}: {presented} frames presented in {frames} browser frames')
    if passes - presented > 2 + passes // 20:
        fail(f'{when}: the show made {passes} passes, {passes - presented} of them never presented')
    if after['state'] != 2:
        fail(f'{when}: the show is not running (state {after["state"]})')
    if after['audioState'] != 'running':
        fail(f'{when}: the AudioContext is {after["audioState"]}')
    if after['ringPlaying'] != 1:
        fail(f'{when}: the ring is not playing')
    played = after['framesPlayed'] - before['framesPlayed']
    if played < 0.9 * 44100 * seconds:
        fail(f'{when}: the worklet took {played} frames in {seconds:.2f} s')
    if after['lateUnderruns'] != 0:
        fail(f'{when}: {after["lateUnderruns"]} underruns after the first 100 ms')
    check_picture(driver, when)


def main():
    site = sys.argv[1]
    with browser.Server(site) as server:
        driver = browser.chromium()
        try:
            driver.get(server.address)
            browser.wait_for(driver, 'return window.crossOriginIsolated', 10, 'the page is not cross-origin isolated')
            start = driver.find_element('id', 'start-button')
            if not start.is_displayed() or start.tag_name != 'button' or start.text != 'start':
                fail('no "start" button on the start screen')
            if driver.execute_script('return trelvin.stats().framesPresented') != 0:
                fail('frames were presented before the click')
            browser.wait_for(driver, 'return trelvin.stats().state === 1', 30, 'the show never became ready')
            # Chromium has WebAssembly's vectors, so the page takes its SIMD build.
            build = driver.execute_script('return trelvin.stats().build')
            if build != 'simd':
                fail(f'the page took its {build} build in a browser with WebAssembly SIMD')
            driver.execute_script(COUNT_FRAMES)
            start.click()
            check_running(driver, 'first run')

            ActionChains(driver).send_keys(Keys.ESCAPE).perform()
            browser.wait_for(driver, 'return trelvin.stats().endShown', 5, 'Escape did not bring the end screen')
            stats = driver.execute_script('return trelvin.stats()')
            if stats['state'] != 3 or stats['exitCode'] != 0:
                fail(f'after Escape: state {stats["state"]}, exit code {stats["exitCode"]}')
            end = driver.find_element('id', 'end')
            again = driver.find_element('id', 'again')
            if not end.is_displayed() or again.text != 'play again':
                fail('the end screen has no "play again"')
            time.sleep(0.3)
            frames = driver.execute_script('return trelvin.stats().framesPresented')
            time.sleep(0.5)
            if driver.execute_script('return trelvin.stats().framesPresented') != frames:
                fail('frames are still presented after the end')

            again.click()
            browser.wait_for(driver, 'return trelvin.stats().runs === 2 && trelvin.stats().state === 2', 10,
                             '"play again" did not start the show again')
            check_running(driver, 'second run')

            errors = browser.console_errors(driver)
            if errors:
                fail('console errors: ' + '; '.join(entry['message'] for entry in errors))
        finally:
            driver.quit()
    print('ok')


if __name__ == '__main__':
    main()
