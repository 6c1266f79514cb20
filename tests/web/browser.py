"""Shared by the browser tests: serves the web build on 127.0.0.1 and drives Debian's
Chromium through chromium-driver. Run with /usr/bin/python3 (Debian's Selenium)."""
import base64
import os
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), '..', '..'))


def fail(text):
    print('FAIL: ' + text, flush=True)
    sys.exit(1)


class Server:
    """tools/web-serve.py on a free port, for the life of a with-block; plain: without the
    cross-origin isolation headers, as most static hosts serve."""

    def __init__(self, site, plain=False):
        self.site = site
        self.plain = plain

    def __enter__(self):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE, 'tools', 'web-serve.py'), '--port', '0',
             '--directory', self.site] + (['--plain'] if self.plain else []),
            stdout=subprocess.PIPE, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address.startswith('http://127.0.0.1:'):
            self.process.kill()
            fail('the server did not start')
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(10)


def chromium():
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for argument in ('--headless=new', '--no-sandbox', '--disable-dev-shm-usage',
                     '--autoplay-policy=no-user-gesture-required', '--window-size=1024,768',
                     '--disable-background-timer-throttling', '--disable-renderer-backgrounding'):
        options.add_argument(argument)
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def wait_for(driver, script, timeout, what):
    """Waits until the script returns something true; returns it."""
    end = time.monotonic() + timeout
    while True:
        value = driver.execute_script(script)
        if value:
            return value
        if time.monotonic() > end:
            fail(f'{what} (waited {timeout} s)')
        time.sleep(0.05)


def console_errors(driver):
    return [entry for entry in driver.get_log('browser') if entry.get('level') == 'SEVERE']


def back_words(driver):
    """The show's back surface as presentation left it: 640 x 480 words, little-endian."""
    return base64.b64decode(driver.execute_script('return trelvin.test.backWords()'))


def first_difference(got, want):
    for i in range(0, min(len(got), len(want)), 4):
        if got[i:i + 4] != want[i:i + 4]:
            word = i // 4
            return (f'word {word} (x {word % 640}, y {word // 640}): '
                    f'{int.from_bytes(got[i:i + 4], "little"):08x} != {int.from_bytes(want[i:i + 4], "little"):08x}')
    return f'lengths {len(got)} and {len(want)}'


def manual_passes(driver, times):
    """Drives a run that has just started on the manual clock (?clock=manual): the show's
    first pass is at 0 (times[0]), then one pass at each later time. Yields each time once
    its pass is on the canvas."""
    for n, t in enumerate(times):
        if n == 0:
            driver.execute_async_script('trelvin.test.presented(1).then(arguments[0])')
        else:
            driver.execute_async_script(f'trelvin.test.step({t}).then(arguments[0])')
        yield t


def end_manual_run(driver, t):
    """Escape, on the manual clock: the next pass takes the key and the one after it ends the
    run, so passes are asked for (t, t + 20 ms, ...) until the end screen shows."""
    ActionChains(driver).send_keys(Keys.ESCAPE).perform()
    for n in range(50):
        if driver.execute_script('return trelvin.stats().endShown'):
            return
        driver.execute_script(f'trelvin.test.step({t + 20 * n})')
        time.sleep(0.1)
    fail('Escape did not end the run on the manual clock')
