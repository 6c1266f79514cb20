#!/usr/bin/python3
"""A run after "play again" is the first run again: on the manual clock (?clock=manual),
both runs take passes at the same times, ended with Escape, and at each compared time the
second run's back surface holds the first run's words exactly. Whatever one run leaves
behind in the show (its clock, random numbers, effect or sound state) shows up here.

usage: test_second_run.py SITE_DIR"""
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the scripts: the tests leave the tree as it was
import browser  # noqa: E402
from browser import fail  # noqa: E402

# The passes of each run: the fade-in, the strobe, the backgrounds, the mask pair, the
# flashes; the back surface is compared after the passes at COMPARED, spread over the show.
STEPS = [0, 500, 5000, 13600, 20500, 34000, 45000, 74000, 110000, 126000, 150020, 159650, 165000]
COMPARED = (5000, 45000, 110000, 150020, 165000)


def run(driver, number):
    browser.wait_for(driver, f'return trelvin.stats().runs === {number} && trelvin.stats().state === 2', 10,
                     f'run {number} did not start')
    words = {}
    for t in browser.manual_passes(driver, STEPS):
        if t in COMPARED:
            words[t] = browser.back_words(driver)
    # Exactly the passes asked for, in this run as in the first (the pass count leaves out
    # the first pass).
    passes = driver.execute_script('return trelvin.stats().passCount')
    if passes != len(STEPS) - 1:
        fail(f'run {number}: {passes + 1} passes where {len(STEPS)} were asked for')
    browser.end_manual_run(driver, STEPS[-1] + 20)
    return words


def main():
    site = sys.argv[1]
    with browser.Server(site) as server:
        driver = browser.chromium()
        try:
            driver.get(server.address + '?clock=manual')
            browser.wait_for(driver, 'return trelvin.stats().state === 1', 30, 'the show never became ready')
            driver.find_element('id', 'start-button').click()
            first = run(driver, 1)
            driver.find_element('id', 'again').click()
            second = run(driver, 2)
            errors = browser.console_errors(driver)
        finally:
            driver.quit()
    mismatches = [f'{t} ms: {browser.first_difference(second[t], first[t])} (second run != first)'
                  for t in COMPARED if second[t] != first[t]]
    if errors:
        mismatches.append('console errors: ' + '; '.join(entry['message'] for entry in errors))
    if mismatches:
        fail('\n  '.join(['the second run differs from the first:'] + mismatches))
    for t in COMPARED:
        print(f'{t} ms: {len(first[t]) // 4} words equal in both runs', flush=True)
    print('ok')


if __name__ == '__main__':
    main()
