"""Shared by the browser tests: serves the web build on 127.0.0.1 and drives Debian's
Chromium through chromium-driver. Run with /usr/bin/python3 (Debian's Selenium)."""
import os
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

SOURCE = os.path.realpath(os.path.join(os.path.dirname(__file__), '..', '..'))


def fail(text):
    print('FAIL: ' + text, flush=True)
    sys.exit(1)


class Server:
    """tools/web-serve.py on a free port, for the life of a with-block."""

    def __init__(self, site):
        self.site = site

    def __enter__(self):
        self.process = subprocess.Popen(
            [sys.executable, os.path.join(SOURCE, 'tools', 'web-serve.py'), '--port', '0',
             '--directory', self.site], stdout=subprocess.PIPE, text=True)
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
