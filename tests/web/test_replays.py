#!/usr/bin/python3
"""Forty runs in one page, on the real clock: each started ("start", then "play
again"), shown until it has presented a few frames and ended with Escape. A run that left
its buffers or threads behind would run the page's fixed heap out within a few dozen runs;
so after the forty a run still starts and presents its frames, and nothing is logged as an
error on the console.

With --plain-host the page comes from a host without the cross-origin isolation headers
and runs its single-threaded form, whose runs are tasks with stacks of their own.

usage: test_replays.py SITE_DIR [--plain-host]"""
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts: the tests leave the tree as it was
import browser  # noqa: E402

RUNS = 40


def main():
    site = sys.argv[1]
    plain_host = '--plain-host' in sys.argv[2:]
    with browser.Server(site, plain=plain_host) as server:
        driver = browser.chromium()

        def fail(text):
            errors = browser.console_errors(driver)
            browser.fail(text + ''.join('\n  console: ' + entry['message'] for entry in errors))

        def wait_for(script, timeout, what):
            end = time.monotonic() + timeout
            while not driver.execute_script(script):
                if time.monotonic() > end:
                    fail(f'{what} (waited {timeout} s)')
                time.sleep(0.02)

        def start_run(number):
            button = 'start-button' if number == 1 else 'again'
            driver.find_element('id', button).click()
            wait_for(f'return trelvin.stats().runs === {number} && trelvin.stats().state === 2', 10,
                     f'run {number} did not start')
            return driver.execute_script('return trelvin.stats().framesPresented')

        try:
            began = time.monotonic()
            driver.get(server.address)
            wait_for('return trelvin.stats().state === 1', 30, 'the show never became ready')
            form = driver.execute_script('return trelvin.stats().form')
            if form != ('single' if plain_host else 'shared'):
                fail(f'the page runs its {form} form')
            for number in range(1, RUNS + 1):
                presented = start_run(number)
                wait_for(f'return trelvin.stats().framesPresented >= {presented + 5}', 10,
                         f'run {number} presented no frames')
                ActionChains(driver).send_keys(Keys.ESCAPE).perform()
                wait_for('return trelvin.stats().endShown && trelvin.stats().state === 3', 10,
                         f'run {number}: Escape did not end it')
                stats = driver.execute_script('return trelvin.stats()')
                if stats['exitCode'] != 0:
                    fail(f'run {number} ended with exit code {stats["exitCode"]}')
            print(f'{RUNS} runs of the {form} form started and ended in {time.monotonic() - began:.1f} s',
                  flush=True)

            presented = start_run(RUNS + 1)
            wait_for(f'return trelvin.stats().framesPresented >= {presented + 60}', 20,
                     f'run {RUNS + 1} did not present 60 frames')
            errors = browser.console_errors(driver)
            if errors:
                fail(f'after {RUNS} runs: console errors')
        finally:
            driver.quit()
    print('ok')


if __name__ == '__main__':
    main()
