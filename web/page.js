// The page around the show: the start overlay, presentation of the show's images on the
// canvas, the AudioWorklet that plays the sound ring, keys, fullscreen, the end screen,
// and the figures and the manual-clock hook the tests read.
//
// The show runs in workers and shares one block of 32-bit words with this page (see
// src/platform/web_platform.h, whose slot list the one below repeats). This thread never
// blocks: it reads and writes the block with Atomics and wakes the show with notify.
'use strict';

const Slot = {
  State: 0, StartRequests: 1, ExitCode: 2, FramesProduced: 3, FramesConsumed: 4,
  StagingAddress: 5, ImageWidth: 6, ImageHeight: 7, RingAddress: 8, RingPlaying: 9,
  PlayCursor: 10, FreshAddress: 11, FramesPlayed: 12, Underruns: 13, LateUnderruns: 14,
  ManualClock: 15, ManualTick: 16, ManualRequests: 17, ManualDone: 18, BackAddress: 19,
  PassCount: 20, PassMaxMicros: 21, PassLastMicros: 22, PassHistogram: 23, KeyWrite: 24,
  KeyRead: 25, KeyQueue: 26, Runs: 27, ReduceFlashing: 28, PassMaxIndex: 29, SlowPasses: 30,
  SlowPassCount: 31,
};
const State = { Loading: 0, Ready: 1, Running: 2, Ended: 3 };
const Message = { KeyDown: 0, KeyUp: 1, SysKeyDown: 2, SysKeyUp: 3 };
const KeyEntries = 64;
const HistogramBins = 2000;
const Width = 640, Height = 480;

const params = new URLSearchParams(location.search);
const manualClock = params.get('clock') === 'manual';

const canvas = document.getElementById('screen');
const context = canvas.getContext('2d', { alpha: false });
const image = context.createImageData(Width, Height);
const startCover = document.getElementById('start');
const startNote = document.getElementById('start-note');
const endCover = document.getElementById('end');
const failureCover = document.getElementById('failure');

let words = null;   // Int32Array over the whole shared heap
let bytes = null;
let base = 0;       // index of the block's first word
let audio = null;
let starting = false;
let runsSeen = 0;
let ready = null;   // resolves once the block can be read
let markReady;
ready = new Promise((resolve) => { markReady = resolve; });

const figures = { framesPresented: 0, presentTimes: [], firstPlayed: null, errors: [] };

function slot(name) { return Atomics.load(words, base + Slot[name]); }
function setSlot(name, value) { Atomics.store(words, base + Slot[name], value); }
function wake(name) { Atomics.notify(words, base + Slot[name]); }

function fail(text) {
  document.getElementById('failure-text').textContent = text;
  failureCover.hidden = false;
  startCover.hidden = true;
}

if (!self.crossOriginIsolated) {
  fail('This page needs its server to send the headers "Cross-Origin-Opener-Policy: same-origin" ' +
       'and "Cross-Origin-Embedder-Policy: require-corp".');
}

var Module = {
  print: (text) => console.log(text),
  printErr: (text) => console.error(text),
  onRuntimeInitialized() {
    const memory = Module.wasmMemory || (Module.HEAPU8 && { buffer: Module.HEAPU8.buffer });
    words = new Int32Array(memory.buffer);
    bytes = new Uint8Array(memory.buffer);
    base = Module._trelvin_web_shared() >> 2;
    Module.sharedMemory = memory;
    waitForState(State.Ready).then(() => {
      startNote.textContent = '';
      markReady();
    });
  },
};

// The show comes in two builds: show-simd.js with WebAssembly's 128-bit vectors, where the
// browser has them, and show.js for every other. The test is whether the browser accepts
// the smallest module that uses a vector instruction: a function that returns
// i8x16.splat(0). ?build=plain or ?build=simd names the build (for tests and for
// comparing the two).
const SimdProbe = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // "\0asm", version 1
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,        // one type: () -> v128
  0x03, 0x02, 0x01, 0x00,                          // one function of that type
  0x0a, 0x08, 0x01, 0x06, 0x00,                    // its body, no locals:
  0x41, 0x00, 0xfd, 0x0f, 0x0b,                    // i32.const 0, i8x16.splat, end
]);
function hasSimd() {
  try {
    return WebAssembly.validate(SimdProbe);
  } catch (error) {
    return false;
  }
}
// (A name of its own: show.js declares its globals in the same scope as this script.)
const showBuild = ['plain', 'simd'].includes(params.get('build')) ? params.get('build')
  : (hasSimd() ? 'simd' : 'plain');
const showScript = document.createElement('script');
showScript.src = showBuild === 'simd' ? 'show-simd.js' : 'show.js';
showScript.onerror = () => fail('The show could not be loaded (' + showScript.src + ').');
document.body.appendChild(showScript);

// Resolves when the show's side reaches `state` (checked on the page's frames and timers).
function waitForState(state) {
  return new Promise((resolve) => {
    const look = () => (slot('State') === state ? resolve() : setTimeout(look, 10));
    look();
  });
}

// The sound: a context at the ring's rate, made inside the click that starts the show (a
// browser lets sound start only after a gesture), and the worklet node that plays the ring.
async function startSound() {
  if (!audio) {
    audio = new AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
    await audio.audioWorklet.addModule('ring-worklet.js');
    const node = new AudioWorkletNode(audio, 'ring-player', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: { memory: Module.sharedMemory, shared: base << 2 },
    });
    node.connect(audio.destination);
  }
  await audio.resume();
}

// One click starts sound, clock and song together: the show's side starts its run (and with
// it the song and the frame loop's clock) once the worklet is playing.
async function start() {
  if (starting) return;
  starting = true;
  startNote.textContent = 'starting…';
  const sound = startSound();   // the context is made now, inside the gesture
  await ready;
  try {
    await sound;
  } catch (error) {
    console.warn('trelvin: no sound: ' + error);
  }
  if (manualClock) setSlot('ManualClock', 1);
  setSlot('ReduceFlashing', reduceFlashing() ? 1 : 0);
  startCover.hidden = true;
  endCover.hidden = true;
  Atomics.add(words, base + Slot.StartRequests, 1);
  wake('StartRequests');
  starting = false;
}

async function playAgain() {
  if (slot('State') !== State.Ended) return;
  await start();
}

// The "reduce flashing" switches (one on the start screen, one on the end screen) share one
// setting, which the browser remembers; each run takes it when it starts.
const ReduceFlashingKey = 'trelvin.reduceFlashing';
const flashSwitches = document.querySelectorAll('input.reduce-flashing');
function reduceFlashing() { return flashSwitches.length > 0 && flashSwitches[0].checked; }
function rememberedReduceFlashing() {
  try {
    return localStorage.getItem(ReduceFlashingKey) === '1';
  } catch (error) {
    return false;  // storage refused (a private window): the switch still works for this page
  }
}
for (const box of flashSwitches) {
  box.checked = params.has('reduce-flashing') || rememberedReduceFlashing();
  // A click on the switch must not also start the show under it.
  box.parentElement.addEventListener('click', (event) => event.stopPropagation());
  box.addEventListener('keydown', (event) => event.stopPropagation());
  box.addEventListener('change', () => {
    for (const other of flashSwitches) other.checked = box.checked;
    try {
      localStorage.setItem(ReduceFlashingKey, box.checked ? '1' : '0');
    } catch (error) {
      // not remembered; nothing else depends on it
    }
  });
}

startCover.addEventListener('click', start);
startCover.addEventListener('keydown', (event) => { if (event.key === 'Enter' || event.key === ' ') start(); });
document.getElementById('again').addEventListener('click', playAgain);

// Presentation: once per browser frame, the newest image the show has written is copied out
// of the shared heap (ImageData cannot live there) and put on the canvas; then the show may
// write the next one.
function present(now) {
  requestAnimationFrame(present);
  if (!words) return;
  const produced = slot('FramesProduced');
  if (produced !== slot('FramesConsumed')) {
    const staging = slot('StagingAddress');
    image.data.set(bytes.subarray(staging, staging + Width * Height * 4));
    context.putImageData(image, 0, 0);
    setSlot('FramesConsumed', produced);
    wake('FramesConsumed');
    figures.framesPresented++;
    figures.presentTimes.push(now);
    if (figures.presentTimes.length > 600) figures.presentTimes.shift();
  }
  const runs = slot('Runs');
  if (slot('State') === State.Ended && runs > runsSeen) {
    runsSeen = runs;
    endCover.hidden = false;
    if (audio) audio.suspend();
  }
  if (figures.firstPlayed === null && slot('FramesPlayed') > 0) {
    figures.firstPlayed = { time: performance.now(), frames: slot('FramesPlayed') };
  }
}
requestAnimationFrame(present);

// The canvas fills the window at the largest whole-number scale in device pixels; a window
// smaller than the image shrinks it to fit.
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const across = window.innerWidth * ratio, down = window.innerHeight * ratio;
  let scale = Math.floor(Math.min(across / Width, down / Height));
  if (scale < 1) scale = Math.min(across / Width, down / Height);
  canvas.style.width = (Width * scale / ratio) + 'px';
  canvas.style.height = (Height * scale / ratio) + 'px';
}
window.addEventListener('resize', fit);
fit();

function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else {
    document.documentElement.requestFullscreen().catch((error) => console.warn('trelvin: ' + error));
  }
}
document.getElementById('stage').addEventListener('dblclick', toggleFullscreen);

// Windows virtual-key codes for the keys the show knows; 0 for the rest.
function virtualKey(event) {
  const code = event.code;
  if (/^Key[A-Z]$/.test(code)) return code.charCodeAt(3);
  if (/^Digit[0-9]$/.test(code)) return code.charCodeAt(5);
  const f = /^F([0-9]{1,2})$/.exec(code);
  if (f && +f[1] >= 1 && +f[1] <= 12) return 111 + +f[1];
  const named = { Escape: 27, Enter: 13, NumpadEnter: 13, Space: 32, Backspace: 8, Tab: 9,
    ShiftLeft: 16, ShiftRight: 16, ControlLeft: 17, ControlRight: 17, AltLeft: 18, AltRight: 18,
    Pause: 19, PageUp: 33, PageDown: 34, End: 35, Home: 36, ArrowLeft: 37, ArrowUp: 38,
    ArrowRight: 39, ArrowDown: 40, Insert: 45, Delete: 46 };
  return named[code] || 0;
}

function post(type, wParam) {
  const write = slot('KeyWrite');
  if (write - slot('KeyRead') >= KeyEntries) return;  // the show is not reading: drop
  const entry = (slot('KeyQueue') >> 2) + (write % KeyEntries) * 3;
  words[entry] = type;
  words[entry + 1] = wParam;
  words[entry + 2] = 0;
  setSlot('KeyWrite', write + 1);
}

function key(event, down) {
  if (down && event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
    event.preventDefault();
    if (!event.repeat) toggleFullscreen();
    return;
  }
  if (!words || slot('State') !== State.Running) return;
  const vk = virtualKey(event);
  if (vk === 0) return;
  event.preventDefault();
  const system = event.altKey || vk === 18 || event.code === 'F10';
  post(system ? (down ? Message.SysKeyDown : Message.SysKeyUp) : (down ? Message.KeyDown : Message.KeyUp), vk);
}
window.addEventListener('keydown', (event) => key(event, true));
window.addEventListener('keyup', (event) => key(event, false));

// Figures for the tests and for measuring: frames presented, sound and pass times.
function histogramFigures() {
  const count = slot('PassCount');
  const address = slot('PassHistogram') >> 2;
  let seen = 0, median = null, over4ms = 0;
  for (let bin = 0; bin < HistogramBins; bin++) {
    const n = words[address + bin];
    if (median === null && seen + n >= (count + 1) / 2 && n > 0) median = bin * 10 + 5;
    if (bin >= 400) over4ms += n;
    seen += n;
  }
  // The first slow passes, as [pass number, µs].
  const slow = [];
  for (let i = 0, at = slot('SlowPasses') >> 2; i < slot('SlowPassCount'); i++) {
    slow.push([words[at + 2 * i], words[at + 2 * i + 1]]);
  }
  return { passCount: count, passMedianMicros: median, passMaxMicros: slot('PassMaxMicros'),
    passMaxIndex: slot('PassMaxIndex'), passesOver4ms: over4ms, slowPasses: slow };
}

function stats() {
  if (!words) return { loaded: false };
  const times = figures.presentTimes;
  const recent = times.filter((t) => t > performance.now() - 1000).length;
  return Object.assign({
    loaded: true,
    build: showBuild,
    state: slot('State'),
    runs: slot('Runs'),
    exitCode: slot('ExitCode'),
    framesPresented: figures.framesPresented,
    framesLastSecond: recent,
    audioState: audio ? audio.state : 'none',
    audioRate: audio ? audio.sampleRate : 0,
    ringPlaying: slot('RingPlaying'),
    framesPlayed: slot('FramesPlayed') >>> 0,
    underruns: slot('Underruns'),
    lateUnderruns: slot('LateUnderruns'),
    playedSince: figures.firstPlayed,
    now: performance.now(),
    endShown: !endCover.hidden,
    startShown: !startCover.hidden,
  }, histogramFigures());
}

function base64(view) {
  let text = '';
  for (let i = 0; i < view.length; i += 0x8000) text += String.fromCharCode.apply(null, view.subarray(i, i + 0x8000));
  return btoa(text);
}

// The manual-clock hook (page opened with ?clock=manual): the show's tick count is what
// step() sets, and the show waits after each presented pass until the next step, so a test
// sees exactly the passes it asked for. The first pass is at 0.
const test = {
  manual: manualClock,
  // Resolves once pass number `done` is on the canvas.
  presented(done) {
    return new Promise((resolve) => {
      const look = () => (slot('ManualDone') >= done && slot('FramesProduced') === slot('FramesConsumed')
        ? resolve(done) : setTimeout(look, 2));
      look();
    });
  },
  step(t) {
    setSlot('ManualTick', t);
    const requests = Atomics.add(words, base + Slot.ManualRequests, 1) + 1;
    wake('ManualRequests');
    return test.presented(requests + 1);
  },
  // The back surface as presentation wrote it, 640 x 480 words, little-endian bytes.
  backWords() {
    const back = slot('BackAddress');
    return base64(bytes.slice(back, back + Width * Height * 4));
  },
  canvasBytes() {
    return base64(new Uint8Array(context.getImageData(0, 0, Width, Height).data.buffer));
  },
};

window.trelvin = { stats, test, start };
