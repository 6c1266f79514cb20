#!/usr/bin/python3
"""Measures the web build over the whole show in headless Chromium: pass times (median,
worst, how many over 4 ms), frames presented, underruns, the rate at which the worklet
moves the play cursor, and the folder's download size compressed (gzip -9).

The folder holds the threaded builds of the show (plain and SIMD) and the single-threaded
form; the page picks one, or the one --build names (--build single: the single-threaded
form, which a host without cross-origin isolation headers gets; --plain-host serves the
page so, and the page picks as it would there). The passes over 4 ms are listed by number (about 60 a second), so a stall
can be placed in the run.

--engine firefox|webkit measures in Firefox ESR or WebKitGTK instead (tests/web/engines.py:
a private PulseAudio to play to, and Xvfb for WebKitGTK).

usage: /usr/bin/python3 tools/web-measure.py [SITE_DIR] [--reduce-flashing] [--build plain|simd|single]
                                                     [--plain-host] [--engine chromium|firefox|webkit]
       (default build/web/site; ~3 min; --reduce-flashing turns the page's switch on)"""
import gzip
import os
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in tests/web
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'web'))
import browser  # noqa: E402
import engines  # noqa: E402


def main():
    arguments = sys.argv[1:]
    build = None
    if '--build' in arguments:
        at = arguments.index('--build')
        build = arguments[at + 1]
        del arguments[at:at + 2]
    engine = 'chromium'
    if '--engine' in arguments:
        at = arguments.index('--engine')
        engine = arguments[at + 1]
        del arguments[at:at + 2]
    plain_host = '--plain-host' in arguments
    arguments = [word for word in arguments if word != '--plain-host']
    words = [word for word in arguments if word != '--reduce-flashing']
    reduce = len(words) < len(arguments)
    site = words[0] if words else 'build/web/site'
    total = compressed = 0
    for name in sorted(os.listdir(site)):
        data = open(os.path.join(site, name), 'rb').read()
        packed = len(gzip.compress(data, 9))
        total += len(data)
        compressed += packed
        print(f'{name:18} {len(data):9} bytes, {packed:8} gzip -9')
    print(f'{"the folder":18} {total:9} bytes, {compressed:8} gzip -9')
    chosen = ['form=single'] if build == 'single' else ([f'build={build}'] if build else [])
    query = '&'.join((['reduce-flashing'] if reduce else []) + chosen)
    with browser.Server(site, plain=plain_host) as server, engines.SoundServer() as sound, \
            engines.Display() as display:
        page = engines.open_page(engine, sound.env, display.name)
        try:
            page.get(server.address + ('?' + query if query else ''))
            page.wait_for('return trelvin.stats().state === 1', 60, 'not ready')
            print(f'engine: {engine}, build: {page.js("return trelvin.stats().build")}')
            page.click('start-button')
            page.wait_for('return trelvin.stats().framesPlayed > 0', 10, 'no sound')
            time.sleep(1)
            first = page.js('return trelvin.stats()')
            last = first
            while True:
                time.sleep(5)
                stats = page.js('return trelvin.stats()')
                if stats['state'] != 2:
                    break
                last = stats
                print(f'{stats["now"] / 1000:7.1f} s: passes {stats["passCount"]}, median '
                      f'{stats["passMedianMicros"]} µs, worst {stats["passMaxMicros"]} µs, '
                      f'{stats["framesLastSecond"]} frames/s, underruns {stats["underruns"]}', flush=True)
            end = stats
        finally:
            page.quit()
    seconds = (last['now'] - first['now']) / 1000
    rate = (last['framesPlayed'] - first['framesPlayed']) / seconds
    print(f'passes: {end["passCount"]}, median {end["passMedianMicros"]} µs (10 µs bins), '
          f'worst {end["passMaxMicros"]} µs (pass {end["passMaxIndex"]}), over 4 ms: {end["passesOver4ms"]} '
          f'({100 * end["passesOver4ms"] / max(end["passCount"], 1):.2f} %)')
    slow = end['slowPasses']
    if slow:
        print('passes over 4 ms (number: µs): ' + ', '.join(f'{n}: {us}' for n, us in slow[:40])
              + (' ...' if len(slow) > 40 else ''))
    presented = (last['framesPresented'] - first['framesPresented']) / seconds
    print(f'frames presented: {end["framesPresented"]}, {presented:.1f} a second over {seconds:.1f} s')
    print(f'underruns: {end["underruns"]} in all, {end["lateUnderruns"]} after the first 100 ms')
    print(f'play cursor: {rate:.1f} frames/s over {seconds:.1f} s '
          f'({(rate / 44100 - 1) * 100:+.3f} % from 44 100)')
    print(f'load average: {open("/proc/loadavg").read().split()[:3]}')


if __name__ == '__main__':
    main()
