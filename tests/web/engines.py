"""The three browser engines the page is tested in, behind one small interface (Page):
Chromium through chromium-driver and Debian's Selenium, WebKitGTK through WebKitWebDriver
in plain W3C WebDriver, and Firefox ESR through its own Marionette protocol (Debian has no
geckodriver), each spoken by a small client below. Also a private PulseAudio with a null sink, so that
Firefox and WebKitGTK have a sound output to play to, and an Xvfb for WebKitGTK, which
has no headless mode. Run with /usr/bin/python3."""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import browser
from browser import fail

MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser'
ESCAPE = '\ue00c'  # the WebDriver key code of Escape


class Page:
    """What the tests do with a browser: load a page, run a script in it (async: the script
    calls arguments[0] with its answer), click an element by id, press Escape, end."""

    def get(self, url): raise NotImplementedError
    def js(self, script): raise NotImplementedError
    def js_async(self, script): raise NotImplementedError
    def click(self, element_id): raise NotImplementedError
    def escape(self): raise NotImplementedError
    def quit(self): raise NotImplementedError

    def wait_for(self, script, timeout, what):
        """Waits until the script returns something true; returns it."""
        end = time.monotonic() + timeout
        while True:
            value = self.js(script)
            if value:
                return value
            if time.monotonic() > end:
                fail(f'{what} (waited {timeout} s)')
            time.sleep(0.05)


class SeleniumPage(Page):
    def __init__(self, driver):
        self.driver = driver
        driver.set_script_timeout(60)

    def get(self, url): self.driver.get(url)
    def js(self, script): return self.driver.execute_script(script)
    def js_async(self, script): return self.driver.execute_async_script(script)
    def click(self, element_id): self.driver.find_element('id', element_id).click()

    def escape(self):
        from selenium.webdriver.common.action_chains import ActionChains
        ActionChains(self.driver).send_keys(ESCAPE).perform()

    def quit(self): self.driver.quit()


class Marionette(Page):
    """Firefox ESR, headless, on a fresh profile that lets pages play sound unasked, driven
    over Marionette: length-prefixed JSON, [0, id, command, parameters] out and
    [1, id, error, result] back."""

    PREFS = {
        'marionette.port': 0,  # any free port, written to MarionetteActivePort
        'media.autoplay.default': 0,
        'media.autoplay.block-webaudio': False,
        'browser.shell.checkDefaultBrowser': False,
        'browser.startup.homepage_override.mstone': 'ignore',
        'datareporting.policy.dataSubmissionEnabled': False,
        'toolkit.telemetry.reportingpolicy.firstRun': False,
        'app.update.disabledForTesting': True,
        'browser.aboutwelcome.enabled': False,
    }
    ELEMENT = 'element-6066-11e4-a52e-4f735466cecf'

    def __init__(self, env):
        self.profile = tempfile.mkdtemp(prefix='trelvin-firefox-')
        with open(os.path.join(self.profile, 'user.js'), 'w') as prefs:
            for name, value in self.PREFS.items():
                prefs.write(f'user_pref("{name}", {json.dumps(value)});\n')
        env = dict(env, MOZ_HEADLESS_WIDTH='1024', MOZ_HEADLESS_HEIGHT='768')
        self.process = subprocess.Popen(
            ['firefox-esr', '--headless', '--marionette', '--no-remote', '--profile', self.profile,
             'about:blank'], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        port_file = os.path.join(self.profile, 'MarionetteActivePort')
        end = time.monotonic() + 60
        while not os.path.exists(port_file) or not open(port_file).read().strip():
            if time.monotonic() > end or self.process.poll() is not None:
                self.quit()
                fail('Firefox did not start its Marionette server')
            time.sleep(0.1)
        self.socket = socket.create_connection(('127.0.0.1', int(open(port_file).read())), timeout=120)
        self.buffer = b''
        self.next_id = 0
        self.receive()  # the server's greeting
        self.command('WebDriver:NewSession', {'capabilities': {'alwaysMatch': {'acceptInsecureCerts': True}}})
        self.command('WebDriver:SetTimeouts', {'script': 60000, 'pageLoad': 60000})

    def receive(self):
        while b':' not in self.buffer:
            self.buffer += self.read_some()
        length, rest = self.buffer.split(b':', 1)
        while len(rest) < int(length):
            rest += self.read_some()
        self.buffer = rest[int(length):]
        return json.loads(rest[:int(length)])

    def read_some(self):
        data = self.socket.recv(65536)
        if not data:
            fail('Firefox closed its Marionette connection')
        return data

    def command(self, name, parameters):
        self.next_id += 1
        message = json.dumps([0, self.next_id, name, parameters]).encode()
        self.socket.sendall(str(len(message)).encode() + b':' + message)
        while True:
            answer = self.receive()
            if answer[0] == 1 and answer[1] == self.next_id:
                break
        if answer[2]:
            fail(f'Firefox: {name}: {answer[2].get("error")}: {answer[2].get("message")}')
        return answer[3]

    def get(self, url): self.command('WebDriver:Navigate', {'url': url})
    def js(self, script): return self.command('WebDriver:ExecuteScript', {'script': script, 'args': []})['value']

    def js_async(self, script):
        return self.command('WebDriver:ExecuteAsyncScript', {'script': script, 'args': []})['value']

    def element(self, selector):
        found = self.command('WebDriver:FindElement', {'using': 'css selector', 'value': selector})
        return found.get('value', found)[self.ELEMENT]

    def click(self, element_id): self.command('WebDriver:ElementClick', {'id': self.element('#' + element_id)})
    def escape(self): self.command('WebDriver:ElementSendKeys', {'id': self.element('body'), 'text': ESCAPE})

    def quit(self):
        try:
            if getattr(self, 'socket', None):
                self.command('Marionette:Quit', {'flags': ['eForceQuit']})
        except (OSError, SystemExit):
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)


class WebKitPage(Page):
    """WebKitGTK's MiniBrowser through WebKitWebDriver, spoken to in plain W3C WebDriver
    (Debian's Selenium sends WebKitGTK capabilities that this driver no longer matches)."""

    def __init__(self, env):
        with socket.socket() as probe:
            probe.bind(('127.0.0.1', 0))
            port = probe.getsockname()[1]
        self.process = subprocess.Popen(['WebKitWebDriver', f'--port={port}'], env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        start_new_session=True)
        self.base = f'http://127.0.0.1:{port}'
        self.session = None
        end = time.monotonic() + 30
        while True:
            try:
                self.request('GET', '/status')
                break
            except OSError:
                if time.monotonic() > end or self.process.poll() is not None:
                    self.quit()
                    fail('WebKitWebDriver did not start')
                time.sleep(0.1)
        options = {'binary': MINIBROWSER, 'args': ['--automation', '--geometry=1024x768']}
        answer = self.request('POST', '/session', {'capabilities': {'alwaysMatch': {
            'webkitgtk:browserOptions': options}}})
        self.session = f'/session/{answer["sessionId"]}'
        self.request('POST', self.session + '/timeouts', {'script': 60000})

    def request(self, method, path, body=None):
        import urllib.error
        import urllib.request
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={'Content-Type': 'application/json'})
        try:
            with urllib.request.urlopen(request, timeout=120) as response:
                return json.loads(response.read())['value']
        except urllib.error.HTTPError as error:
            answer = json.loads(error.read() or b'{}').get('value', {})
            fail(f'WebKitWebDriver: {method} {path}: {answer.get("error")}: {answer.get("message")}')

    def get(self, url): self.request('POST', self.session + '/url', {'url': url})
    def js(self, script): return self.request('POST', self.session + '/execute/sync', {'script': script, 'args': []})
    def js_async(self, script):
        return self.request('POST', self.session + '/execute/async', {'script': script, 'args': []})

    def element(self, selector):
        found = self.request('POST', self.session + '/element', {'using': 'css selector', 'value': selector})
        return found[Marionette.ELEMENT]

    def click(self, element_id): self.request('POST', self.session + f'/element/{self.element("#" + element_id)}/click', {})

    def escape(self):
        self.request('POST', self.session + '/actions', {'actions': [{'type': 'key', 'id': 'keyboard', 'actions': [
            {'type': 'keyDown', 'value': ESCAPE}, {'type': 'keyUp', 'value': ESCAPE}]}]})

    def quit(self):
        try:
            if self.session:
                self.request('DELETE', self.session)
        except (OSError, SystemExit):
            pass
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()


class Display:
    """A private Xvfb for the life of a with-block (WebKitGTK draws into a real display)."""

    def __enter__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '1024x768x24',
                                         '-nolisten', 'tcp'], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        number = b''
        while not number.endswith(b'\n'):
            chunk = os.read(read, 16)
            if not chunk:
                fail('Xvfb did not start')
            number += chunk
        os.close(read)
        self.name = ':' + number.decode().strip()
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(10)


class SoundServer:
    """A private PulseAudio that plays to a null sink, for the life of a with-block; env is
    what a client needs to reach it."""

    def __enter__(self):
        self.folder = tempfile.mkdtemp(prefix='trelvin-pulse-')
        socket_path = os.path.join(self.folder, 'native')
        env = dict(os.environ, HOME=self.folder, XDG_RUNTIME_DIR=self.folder)
        self.process = subprocess.Popen(
            ['pulseaudio', '-n', '--daemonize=no', '--exit-idle-time=-1', '--disable-shm=yes',
             '--load=module-null-sink', f'--load=module-native-protocol-unix socket={socket_path} auth-anonymous=1'],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.env = {'PULSE_SERVER': 'unix:' + socket_path}
        end = time.monotonic() + 20
        while subprocess.run(['pactl', 'info'], env=dict(os.environ, **self.env),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            if time.monotonic() > end:
                self.__exit__()
                fail('the private PulseAudio did not start')
            time.sleep(0.2)
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(10)
        shutil.rmtree(self.folder, ignore_errors=True)


# Where no sound server is: a path that names none.
NO_SOUND = {'PULSE_SERVER': 'unix:/nonexistent/trelvin-no-sound'}


def open_page(engine, sound_env, display=None):
    """The engine's browser, its sound going where sound_env says."""
    env = dict(os.environ, **sound_env)
    if engine == 'chromium':
        return SeleniumPage(browser.chromium())
    if engine == 'firefox':
        return Marionette(env)
    if engine == 'webkit':
        return WebKitPage(dict(env, DISPLAY=display))
    fail(f'no engine {engine}')
