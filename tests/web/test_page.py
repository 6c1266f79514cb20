#!/usr/bin/python3
"""The page's controls, in headless Chromium from a plain static host:
- axe-core (npm, fetched into AXE_DIR) finds nothing serious or critical on the start
  screen, the end screen or the failure screen;
- the start button has the focus once the show is ready, and Enter on it starts the show;
- the warning is readable (at least 16 px, and white on black); the keys are listed;
- mute and volume are remembered across a reload, and M mutes during the show;
- over the picture the pointer is hidden once it has been still for a moment;
- a tap on a touch screen shows the bar, whose "end" ends the show;
- on a phone held upright (390 x 844 CSS pixels at 3 device pixels each) the picture fills
  the width; on a 1920 x 1080 screen it stays at a whole-number scale;
- opened from the disk, the page says what to do instead of waiting.

usage: test_page.py SITE_DIR AXE_DIR"""
import os
import subprocess
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts: the tests leave the tree as it was
import browser  # noqa: E402
from browser import fail  # noqa: E402

READY = 'return trelvin.stats().state === 1'
STATE = 'return trelvin.stats().state'


def axe_source(folder):
    script = os.path.join(folder, 'node_modules', 'axe-core', 'axe.min.js')
    if not os.path.exists(script):
        os.makedirs(folder, exist_ok=True)
        subprocess.run(['npm', 'install', '--prefix', folder, '--no-audit', '--no-fund', '--silent',
                        'axe-core@4'], check=True)
    return open(script).read()


def check_axe(driver, source, where):
    driver.execute_script(source)
    result = driver.execute_async_script(
        'axe.run(document, { resultTypes: ["violations"] }).then((r) => arguments[0](r.violations))')
    serious = [f'{v["id"]} ({v["impact"]}): {v["help"]}' for v in result if v['impact'] in ('serious', 'critical')]
    if serious:
        fail(f'axe-core on the {where}: ' + '; '.join(serious))
    print(f'axe-core, {where}: nothing serious ({len(result)} lesser findings)', flush=True)


def canvas_width(driver):
    return driver.execute_script('return document.getElementById("screen").getBoundingClientRect().width')


def main():
    site, axe_folder = sys.argv[1], sys.argv[2]
    axe = axe_source(axe_folder)
    with browser.Server(site, plain=True) as server:
        driver = browser.chromium()
        try:
            driver.get(server.address)
            browser.wait_for(driver, READY, 60, 'the show never became ready')
            check_axe(driver, axe, 'start screen')
            if driver.execute_script('return document.activeElement.id') != 'start-button':
                fail('the start button does not have the focus once the show is ready')
            warning = driver.execute_script(
                'const s = getComputedStyle(document.querySelector(".warning")); return [s.fontSize, s.color];')
            if float(warning[0].rstrip('px')) < 16 or warning[1] != 'rgb(255, 255, 255)':
                fail(f'the warning is {warning[0]} in {warning[1]}')
            keys = driver.find_element('css selector', '.keys').text
            if not all(word in keys for word in ('Esc', 'Alt+Enter', 'double click', 'M')):
                fail(f'the keys line does not name the keys: "{keys}"')

            # Mute and volume, remembered.
            driver.find_element('css selector', '#start .mute').click()
            driver.execute_script('const s = document.querySelector("#start .volume-level"); s.value = "40";'
                                  's.dispatchEvent(new Event("input"));')
            driver.refresh()
            browser.wait_for(driver, READY, 60, 'the show never became ready after a reload')
            remembered = driver.execute_script(
                'return [document.querySelector("#end .mute").getAttribute("aria-pressed"),'
                ' document.querySelector("#end .volume-level").value]')
            if remembered != ['true', '40']:
                fail(f'mute and volume were not remembered: {remembered}')
            driver.find_element('css selector', '#start .mute').click()  # sound back on

            # Enter on the start button starts the show.
            driver.find_element('id', 'start-button').send_keys(Keys.ENTER)
            browser.wait_for(driver, 'return trelvin.stats().state === 2', 15, 'Enter did not start the show')
            ActionChains(driver).send_keys('m').perform()
            if driver.execute_script('return document.querySelector("#bar .mute").getAttribute("aria-pressed")') != 'true':
                fail('M did not mute the show')
            ActionChains(driver).send_keys('m').perform()

            # The pointer leaves the picture after a moment of stillness.
            ActionChains(driver).move_to_element(driver.find_element('id', 'screen')).move_by_offset(5, 5).perform()
            if driver.execute_script('return document.getElementById("stage").classList.contains("still")'):
                fail('the pointer was hidden while it moved')
            time.sleep(2.5)
            if driver.execute_script('return getComputedStyle(document.getElementById("screen")).cursor') != 'none':
                fail('the pointer stays over the picture while it is still')

            # A tap shows the bar; its "end" ends the show.
            driver.execute_script('document.getElementById("stage").dispatchEvent(new PointerEvent("pointerup",'
                                  ' { pointerType: "touch", bubbles: true }))')
            if not driver.find_element('id', 'bar').is_displayed():
                fail('a tap did not show the bar')
            driver.find_element('id', 'bar-end').click()
            browser.wait_for(driver, 'return trelvin.stats().endShown', 10, '"end" on the bar did not end the show')
            check_axe(driver, axe, 'end screen')

            # The picture's size: the phone upright fills the width (fractional scale), a
            # 1920 x 1080 screen keeps a whole number of device pixels.
            for width, height, ratio, want in ((390, 844, 3, 390), (1920, 1080, 1, 1280)):
                driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride', {
                    'width': width, 'height': height, 'deviceScaleFactor': ratio, 'mobile': ratio > 1})
                time.sleep(0.3)
                got = canvas_width(driver)
                if abs(got - want) > 0.5:
                    fail(f'at {width} x {height} ({ratio}x) the picture is {got} px wide, not {want}')
                print(f'{width} x {height} at {ratio}x: the picture is {got:.0f} px wide', flush=True)
            driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})

            # From the disk: a message for the visitor, at once.
            driver.get('file://' + os.path.realpath(os.path.join(site, 'index.html')))
            text = browser.wait_for(driver, 'return trelvin.stats().failed && trelvin.stats().failure', 10,
                                    'opened from the disk, the page says nothing')
            if 'web server' not in text:
                fail(f'opened from the disk, the page says: "{text}"')
            check_axe(driver, axe, 'failure screen')
        finally:
            driver.quit()
    print('ok')


if __name__ == '__main__':
    main()
