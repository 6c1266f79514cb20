// The page around the show: the start screen, presentation of the show's images on the
// canvas, the AudioWorklet that plays the sound ring, keys, fullscreen, sound controls,
// the touch bar, the end screen, and the figures and the manual-clock hook the tests read.
//
// The show comes in two forms. Where the page has shared memory (a cross-origin isolated
// page in a browser that gives it SharedArrayBuffer), the show runs in workers and shares
// one block of 32-bit words with this page (see src/platform/web_platform.h, whose slot
// list the one below repeats); this thread never blocks: it reads and writes the block
// with Atomics and wakes the show with notify. Everywhere else the single-threaded form
// (show-single.js) runs in this thread, taking turns with the page: the block is then
// plain memory, the show is woken through Module.trelvinWakeShow, and the sound ring's
// writes come through Module.trelvinRing, which posts them to the worklet. Both forms run
// the same show and draw the same words.
'use strict';

const Slot = {
  State: 0, StartRequests: 1, ExitCode: 2, FramesProduced: 3, FramesConsumed: 4,
  StagingAddress: 5, ImageWidth: 6, ImageHeight: 7, RingAddress: 8, RingPlaying: 9,
  PlayCursor: 10, FreshAddress: 11, FramesPlayed: 12, Underruns: 13, LateUnderruns: 14,
  ManualClock: 15, ManualTick: 16, ManualRequests: 17, ManualDone: 18, BackAddress: 19,
  PassCount: 20, PassMaxMicros: 21, PassLastMicros: 22, PassHistogram: 23, KeyWrite: 24,
  KeyRead: 25, KeyQueue: 26, Runs: 27, ReduceFlashing: 28, PassMaxIndex: 29, SlowPasses: 30,
  SlowPassCount: 31, NoSound: 32,
};
const State = { Loading: 0, Ready: 1, Running: 2, Ended: 3 };
const Message = { KeyDown: 0, KeyUp: 1, SysKeyDown: 2, SysKeyUp: 3 };
const KeyEntries = 64;
const HistogramBins = 2000;
const Width = 640, Height = 480;
const VkEscape = 27;
// How long the sound output may take to start before the show starts without it: a
// browser with no sound device (or no sound server) never starts its AudioContext.
const SoundWaitMs = 2500;
const StillPointerMs = 2000;  // the pointer leaves the picture after this long at rest
const BarMs = 4000;           // the touch bar stays this long after the last tap

const params = new URLSearchParams(location.search);
const manualClock = params.get('clock') === 'manual';

const canvas = document.getElementById('screen');
const stage = document.getElementById('stage');
const context = canvas.getContext('2d', { alpha: false });
const image = context.createImageData(Width, Height);
const startCover = document.getElementById('start');
const startButton = document.getElementById('start-button');
const startNote = document.getElementById('start-note');
const endCover = document.getElementById('end');
const endNote = document.getElementById('end-note');
const failureCover = document.getElementById('failure');
const notice = document.getElementById('notice');
const bar = document.getElementById('bar');

let words = null;   // Int32Array over the whole heap
let bytes = null;
let base = 0;       // index of the block's first word
let audio = null;
let gain = null;    // volume and mute, between the worklet and the speakers
let ringPort = null;  // the single-threaded form's line to the worklet
let sound = 'off';  // 'on' while the show is heard, 'none' without a sound output
let starting = false;
let failed = false;
let runsSeen = 0;
let markReady;
const ready = new Promise((resolve) => { markReady = resolve; });  // the block can be read

const figures = { framesPresented: 0, presentTimes: [], firstPlayed: null, errors: [] };

// Which form: the shared one where the page may have it, else the single-threaded one.
// ?form=single asks for the single-threaded form anywhere (for tests and for comparing).
const canShare = typeof SharedArrayBuffer === 'function' && self.crossOriginIsolated === true;
const form = params.get('form') === 'single' || !canShare ? 'single' : 'shared';

function slot(name) { return Atomics.load(words, base + Slot[name]); }
function setSlot(name, value) { Atomics.store(words, base + Slot[name], value); }
function wake(name) {
  if (form === 'shared') {
    Atomics.notify(words, base + Slot[name]);
  } else if (Module.trelvinWakeShow) {
    Module.trelvinWakeShow();
  }
}

function fail(text) {
  if (failed) return;
  failed = true;
  document.getElementById('failure-text').textContent = text;
  failureCover.hidden = false;
  startCover.hidden = true;
  endCover.hidden = true;
}

function showNotice(text, milliseconds) {
  notice.textContent = text;
  notice.hidden = false;
  clearTimeout(showNotice.timer);
  showNotice.timer = setTimeout(() => { notice.hidden = true; }, milliseconds);
}

const projectLink = document.getElementById('project');
if (!/^https?:/.test(projectLink.getAttribute('href') || '')) projectLink.removeAttribute('href');

if (location.protocol === 'file:') {
  fail('This page was opened from the disk, where browsers do not let it load the show. ' +
       'Put its folder on a web server (any static host will do), or run ' +
       '"python3 -m http.server" in the folder and open http://localhost:8000/.');
} else if (typeof WebAssembly !== 'object') {
  fail('This browser cannot run the show: it has no WebAssembly. A recent Firefox, ' +
       'Chrome, Edge or Safari can.');
} else if (typeof AudioWorkletNode !== 'function') {
  // Without a worklet there is no sound; the show still plays.
  console.warn('trelvin: this browser has no AudioWorklet');
}

function onLoadFailure(what) {
  fail('The show could not be loaded (' + what + '). Check the connection and load the page ' +
       'again; if it keeps failing, this browser may be short of memory: close other tabs ' +
       'and try again.');
}

var Module = {
  print: (text) => console.log(text),
  printErr: (text) => console.error(text),
  onAbort: (what) => onLoadFailure(String(what)),
  onRuntimeInitialized() {
    const buffer = form === 'shared' ? Module.wasmMemory.buffer : Module.HEAPU8.buffer;
    words = new Int32Array(buffer);
    bytes = new Uint8Array(buffer);
    base = Module._trelvin_web_shared() >> 2;
    Module.sharedMemory = Module.wasmMemory;
    waitForState(State.Ready).then(() => {
      if (failed) return;
      startNote.textContent = '';
      if (!startCover.hidden && !starting) startButton.focus();
      markReady();
    });
  },
};

// The single-threaded form's sound ring, as the show writes it: forwarded to the worklet,
// which keeps its own copy (it cannot see memory that is not shared) and reports its play
// cursor back. Each new ring has a number of its own, so that a report on the last one,
// still on its way, is not taken for one on this.
Module.trelvinRing = {
  generation: 0,
  reset() {
    this.generation++;
    if (ringPort) ringPort.postMessage({ reset: this.generation });
  },
  write(offset, pointer, length) {
    if (!ringPort) return;
    const copy = bytes.slice(pointer, pointer + length);
    ringPort.postMessage({ write: offset, bytes: copy.buffer }, [copy.buffer]);
  },
  play(playing) {
    if (ringPort) ringPort.postMessage({ playing });
  },
};

function onRingReport(event) {
  const report = event.data;
  if (!words || report.generation !== Module.trelvinRing.generation) return;
  setSlot('PlayCursor', report.cursor);
  setSlot('FramesPlayed', report.framesPlayed);
  setSlot('Underruns', report.underruns);
  setSlot('LateUnderruns', report.lateUnderruns);
}

// The shared form comes in two builds: show-simd.js with WebAssembly's 128-bit vectors,
// where the browser has them, and show.js for every other. The test is whether the browser
// accepts the smallest module that uses a vector instruction: a function that returns
// i8x16.splat(0). ?build=plain or ?build=simd names the build (for tests and for
// comparing the two). The single-threaded form is one build, show-single.js.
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
const showBuild = form === 'single' ? 'single'
  : (['plain', 'simd'].includes(params.get('build')) ? params.get('build') : (hasSimd() ? 'simd' : 'plain'));
if (!failed) {
  const showScript = document.createElement('script');
  showScript.src = { single: 'show-single.js', simd: 'show-simd.js', plain: 'show.js' }[showBuild];
  showScript.onerror = () => onLoadFailure(showScript.src);
  document.body.appendChild(showScript);
}

// Resolves when the show's side reaches `state` (checked on the page's timers).
function waitForState(state) {
  return new Promise((resolve) => {
    const look = () => (slot('State') === state ? resolve() : setTimeout(look, 10));
    look();
  });
}

function withTimeout(promise, milliseconds) {
  return Promise.race([promise, new Promise((resolve, reject) => {
    setTimeout(() => reject(new Error('no answer in ' + milliseconds + ' ms')), milliseconds);
  })]);
}

// The sound: a context at the ring's rate, made inside the click that starts the show (a
// browser lets sound start only after a gesture), and the worklet node that plays the
// ring. True once the context runs; false where there is no sound output, which a browser
// shows by never starting the context (or by refusing to make one).
async function startSound() {
  if (!audio) {
    audio = new AudioContext({ sampleRate: 44100, latencyHint: 'interactive' });
    gain = audio.createGain();
    applyVolume();
    gain.connect(audio.destination);
    const resumed = audio.resume();  // inside the gesture, before anything is awaited
    await withTimeout(audio.audioWorklet.addModule('ring-worklet.js'), SoundWaitMs * 2);
    const node = new AudioWorkletNode(audio, 'ring-player', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
      processorOptions: form === 'shared' ? { memory: Module.sharedMemory, shared: base << 2 } : {},
    });
    if (form === 'single') {
      ringPort = node.port;
      ringPort.onmessage = onRingReport;
    }
    node.connect(gain);
    await withTimeout(resumed, SoundWaitMs);
  } else {
    await withTimeout(audio.resume(), SoundWaitMs);
  }
  return audio.state === 'running';
}

const NoSoundText = 'No sound: this browser has no sound output, so the show plays silent. ' +
  'To hear it, connect speakers or headphones (or start the sound system) and load the page again.';

// One click starts sound, clock and song together: the show's side starts its run (and with
// it the song and the frame loop's clock) once the worklet is playing, or at once without
// a sound output, when the run is silent.
async function start() {
  if (starting || failed) return;
  starting = true;
  startNote.textContent = 'starting…';
  let heard = false;
  let soundStart = null;
  try {
    soundStart = startSound();  // the context is made now, inside the gesture
  } catch (error) {
    console.warn('trelvin: no sound: ' + error);
  }
  await ready;
  try {
    heard = soundStart ? await soundStart : false;
  } catch (error) {
    console.warn('trelvin: no sound: ' + error);
  }
  sound = heard ? 'on' : 'none';
  if (manualClock) setSlot('ManualClock', 1);
  setSlot('ReduceFlashing', reduceFlashing() ? 1 : 0);
  setSlot('NoSound', heard ? 0 : 1);
  startCover.hidden = true;
  endCover.hidden = true;
  endNote.textContent = heard ? '' : NoSoundText;
  if (!heard) showNotice(NoSoundText, 8000);
  Atomics.add(words, base + Slot.StartRequests, 1);
  wake('StartRequests');
  startNote.textContent = '';
  starting = false;
  if (document.activeElement && document.activeElement.blur) document.activeElement.blur();
}

async function playAgain() {
  if (slot('State') !== State.Ended) return;
  await start();
}

// The "reduce flashing" switches (one on the start screen, one on the end screen) share one
// setting, which the browser remembers; each run takes it when it starts.
function remembered(key) {
  try {
    return localStorage.getItem(key);
  } catch (error) {
    return null;  // storage refused (a private window): the setting still works for this page
  }
}
function remember(key, value) {
  try {
    localStorage.setItem(key, value);
  } catch (error) {
    // not remembered; nothing else depends on it
  }
}
const ReduceFlashingKey = 'trelvin.reduceFlashing';
const flashSwitches = document.querySelectorAll('input.reduce-flashing');
function reduceFlashing() { return flashSwitches.length > 0 && flashSwitches[0].checked; }
for (const box of flashSwitches) {
  box.checked = params.has('reduce-flashing') || remembered(ReduceFlashingKey) === '1';
  box.addEventListener('change', () => {
    for (const other of flashSwitches) other.checked = box.checked;
    remember(ReduceFlashingKey, box.checked ? '1' : '0');
  });
}

// Volume and mute, remembered like the switch. The gain follows the square of the slider,
// which sounds even along its length.
const VolumeKey = 'trelvin.volume', MutedKey = 'trelvin.muted';
const volumeSliders = document.querySelectorAll('input.volume-level');
const muteButtons = document.querySelectorAll('button.mute');
let volume = Number(remembered(VolumeKey) ?? 80);
if (!(volume >= 0 && volume <= 100)) volume = 80;
let muted = remembered(MutedKey) === '1';
function applyVolume() {
  for (const slider of volumeSliders) {
    slider.value = String(volume);
    slider.setAttribute('aria-valuetext', volume + ' %');
  }
  for (const button of muteButtons) {
    button.setAttribute('aria-pressed', muted ? 'true' : 'false');
    button.textContent = muted ? 'unmute' : 'mute';
  }
  if (gain) gain.gain.value = muted ? 0 : (volume / 100) ** 2;
}
function setMuted(value) {
  muted = value;
  remember(MutedKey, muted ? '1' : '0');
  applyVolume();
}
for (const slider of volumeSliders) {
  slider.addEventListener('input', () => {
    volume = Number(slider.value);
    remember(VolumeKey, String(volume));
    applyVolume();
  });
}
for (const button of muteButtons) button.addEventListener('click', () => setMuted(!muted));
applyVolume();

// A click on a control must not also start the show under it.
for (const control of document.querySelectorAll('.settings, .foot, #bar')) {
  control.addEventListener('click', (event) => event.stopPropagation());
}

startButton.addEventListener('click', (event) => {
  event.stopPropagation();
  start();
});
startCover.addEventListener('click', start);
document.getElementById('again').addEventListener('click', (event) => {
  event.stopPropagation();
  playAgain();
});

// Presentation: once per browser frame, the newest image the show has written is copied out
// of the heap (ImageData cannot live in shared memory) and put on the canvas; then the show
// may write the next one.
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
    bar.hidden = true;
    stage.classList.remove('still');
    if (audio) audio.suspend();
    document.getElementById('again').focus();
  }
  if (figures.firstPlayed === null && slot('FramesPlayed') > 0) {
    figures.firstPlayed = { time: performance.now(), frames: slot('FramesPlayed') };
  }
}
requestAnimationFrame(present);

// The canvas fills the window at the largest whole-number scale in device pixels, where
// that fills most of it; where a whole scale would leave much of the window empty (a phone
// held upright, a small window) the picture is fitted at a fractional scale, still with
// square, sharp pixels.
const WholeScaleShare = 0.8;
function fit() {
  const ratio = window.devicePixelRatio || 1;
  const across = window.innerWidth * ratio, down = window.innerHeight * ratio;
  const fitted = Math.min(across / Width, down / Height);
  const whole = Math.floor(fitted);
  const scale = whole >= 1 && whole >= WholeScaleShare * fitted ? whole : fitted;
  canvas.style.width = (Width * scale / ratio) + 'px';
  canvas.style.height = (Height * scale / ratio) + 'px';
}
window.addEventListener('resize', fit);
fit();

function toggleFullscreen() {
  const root = document.documentElement;
  if (document.fullscreenElement || document.webkitFullscreenElement) {
    (document.exitFullscreen || document.webkitExitFullscreen).call(document);
  } else if (root.requestFullscreen) {
    root.requestFullscreen().catch((error) => console.warn('trelvin: ' + error));
  } else if (root.webkitRequestFullscreen) {
    root.webkitRequestFullscreen();
  }
}
stage.addEventListener('dblclick', toggleFullscreen);

// The pointer leaves the picture once it has been still for a moment while the show runs.
function pointerMoved() {
  stage.classList.remove('still');
  clearTimeout(pointerMoved.timer);
  pointerMoved.timer = setTimeout(() => {
    if (words && slot('State') === State.Running) stage.classList.add('still');
  }, StillPointerMs);
}
stage.addEventListener('mousemove', pointerMoved);

// On a touch screen a tap over the show brings a small bar: end, fullscreen, mute.
function showBar() {
  bar.hidden = false;
  clearTimeout(showBar.timer);
  showBar.timer = setTimeout(() => { bar.hidden = true; }, BarMs);
}
stage.addEventListener('pointerup', (event) => {
  if (event.pointerType === 'touch' && words && slot('State') === State.Running) showBar();
});
bar.addEventListener('pointerup', showBar);
document.getElementById('bar-fullscreen').addEventListener('click', toggleFullscreen);
// Ending from the bar is Escape, as from the keyboard: the show ends itself.
document.getElementById('bar-end').addEventListener('click', () => {
  bar.hidden = true;
  if (!words || slot('State') !== State.Running) return;
  post(Message.KeyDown, VkEscape);
  post(Message.KeyUp, VkEscape);
});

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
  if (down && event.code === 'KeyM' && !event.altKey && !event.ctrlKey && !event.metaKey) {
    if (!event.repeat) setMuted(!muted);
    return;
  }
  // Enter on the start screen starts, wherever the focus is, and so does Space where it
  // is not on a control; a button or a link takes its own Enter, a switch its own Space.
  const enter = event.code === 'Enter' || event.code === 'NumpadEnter';
  if (down && !startCover.hidden && (enter || (event.code === 'Space' && event.target === document.body))) {
    if (!(event.target instanceof Element && event.target.closest('button, a'))) {
      event.preventDefault();
      start();
    }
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
  if (!words) return { loaded: false, form, failed, failure: document.getElementById('failure-text').textContent };
  const times = figures.presentTimes;
  const recent = times.filter((t) => t > performance.now() - 1000).length;
  return Object.assign({
    loaded: true,
    form,
    build: showBuild,
    sound,
    failed,
    failure: failed ? document.getElementById('failure-text').textContent : '',
    notice: notice.hidden ? '' : notice.textContent,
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
