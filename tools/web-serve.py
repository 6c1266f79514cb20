#!/usr/bin/env python3
"""Serves the web build of the show on this machine only.

usage: web-serve.py [--port N] [--directory DIR] [--plain]

Serves DIR (default build/web/site) on 127.0.0.1, port N (default 8000; 0 takes a free
one), and prints the address on its first line of output. Every answer carries the two
headers that make the page cross-origin isolated, which give it shared memory, so that
the show runs in its threaded form:
    Cross-Origin-Opener-Policy: same-origin
    Cross-Origin-Embedder-Policy: require-corp
With --plain it sends neither, as most static hosts do, and the page runs its
single-threaded form. Only files inside DIR are served, no directory listings.
"""
import argparse
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map, **{
        '.wasm': 'application/wasm',
        '.js': 'text/javascript',
        '.html': 'text/html; charset=utf-8',
        '.css': 'text/css',
    })

    isolate = True

    def end_headers(self):
        if self.isolate:
            self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
            self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def list_directory(self, path):
        self.send_error(404, 'not found')
        return None

    def log_message(self, format, *args):
        if os.environ.get('TRELVIN_SERVE_LOG'):
            super().log_message(format, *args)


def main():
    parser = argparse.ArgumentParser(description='Serves the web build of the show on 127.0.0.1.')
    parser.add_argument('--port', type=int, default=8000)
    parser.add_argument('--directory', default='build/web/site')
    parser.add_argument('--plain', action='store_true',
                        help='send no cross-origin isolation headers, as a plain static host')
    options = parser.parse_args()
    Handler.isolate = not options.plain
    directory = os.path.realpath(options.directory)
    if not os.path.isfile(os.path.join(directory, 'index.html')):
        sys.exit(f'web-serve: no page in {directory} (build it with ./run --web)')

    def handler(*args, **kwargs):
        return Handler(*args, directory=directory, **kwargs)

    server = http.server.ThreadingHTTPServer(('127.0.0.1', options.port), handler)
    print(f'http://127.0.0.1:{server.server_address[1]}/', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == '__main__':
    main()
