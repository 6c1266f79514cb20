// Plays the show's sound ring: on each render quantum it takes 128 frames (512 bytes) at
// the play cursor, converts them to floats and moves the cursor on, as a sound device does
// on the desktop. The show's streaming thread writes behind the cursor and raises a flag
// per 32-byte block it wrote; a quantum whose blocks are not all raised would play the lap
// before, and is counted as an underrun. Slot numbers as in web/page.js.
//
// With shared memory the ring, its flags and the slots are read in the show's heap. In the
// single-threaded form the worklet cannot see that heap: it keeps its own ring and flags,
// the page posts it what the show writes ({ reset }, { write, bytes }, { playing }), and
// it posts back its cursor and counts after each quantum it plays.
const Slot = { RingAddress: 8, RingPlaying: 9, PlayCursor: 10, FreshAddress: 11,
  FramesPlayed: 12, Underruns: 13, LateUnderruns: 14 };
const RingBytes = 65536;
const QuantumBytes = 512;
const BlockBytes = 32;
const FirstFrames = 4410;  // 100 ms: start-up may be late, the rest must not

// The ring, its flags and its counters where they live in the show's shared heap.
class SharedRing {
  constructor(memory, shared) {
    this.words = new Int32Array(memory.buffer);
    this.bytes = new Uint8Array(memory.buffer);
    this.samples = new Int16Array(memory.buffer);
    this.s = shared >> 2;
  }
  playing() { return Atomics.load(this.words, this.s + Slot.RingPlaying) === 1; }
  cursor() { return Atomics.load(this.words, this.s + Slot.PlayCursor) & (RingBytes - 1); }
  framesPlayed() { return Atomics.load(this.words, this.s + Slot.FramesPlayed); }
  // Clears the flag of each block; true if any was not raised.
  takeFlags(cursor) {
    const fresh = Atomics.load(this.words, this.s + Slot.FreshAddress);
    let stale = false;
    for (let block = cursor / BlockBytes, end = block + QuantumBytes / BlockBytes; block < end; block++) {
      if (Atomics.exchange(this.bytes, fresh + block, 0) === 0) stale = true;
    }
    return stale;
  }
  sampleIndex(cursor) { return (Atomics.load(this.words, this.s + Slot.RingAddress) + cursor) >> 1; }
  underrun(late) {
    Atomics.add(this.words, this.s + Slot.Underruns, 1);
    if (late) Atomics.add(this.words, this.s + Slot.LateUnderruns, 1);
  }
  advance(cursor, frames) {
    Atomics.store(this.words, this.s + Slot.PlayCursor, (cursor + frames * 4) & (RingBytes - 1));
    Atomics.add(this.words, this.s + Slot.FramesPlayed, frames);
  }
}

// The same, kept here from the page's messages.
class PostedRing {
  constructor(port) {
    this.port = port;
    this.samples = new Int16Array(RingBytes / 2);
    this.fresh = new Uint8Array(RingBytes / BlockBytes);
    this.reset(0);
    port.onmessage = (event) => this.receive(event.data);
  }
  reset(generation) {
    this.generation = generation;
    this.samples.fill(0);
    this.fresh.fill(0);
    this.on = false;
    this.at = 0;
    this.played = 0;
    this.underruns = 0;
    this.lateUnderruns = 0;
  }
  receive(message) {
    if (message.reset !== undefined) {
      this.reset(message.reset);
    } else if (message.write !== undefined) {
      const written = new Uint8Array(message.bytes);
      new Uint8Array(this.samples.buffer).set(written, message.write);
      for (let block = message.write / BlockBytes, end = (message.write + written.length) / BlockBytes;
        block < end; block++) this.fresh[block] = 1;
    } else if (message.playing !== undefined) {
      this.on = message.playing;
    }
  }
  playing() { return this.on; }
  cursor() { return this.at; }
  framesPlayed() { return this.played; }
  takeFlags(cursor) {
    let stale = false;
    for (let block = cursor / BlockBytes, end = block + QuantumBytes / BlockBytes; block < end; block++) {
      if (this.fresh[block] === 0) stale = true;
      this.fresh[block] = 0;
    }
    return stale;
  }
  sampleIndex(cursor) { return cursor >> 1; }
  underrun(late) {
    this.underruns++;
    if (late) this.lateUnderruns++;
  }
  advance(cursor, frames) {
    this.at = (cursor + frames * 4) & (RingBytes - 1);
    this.played = (this.played + frames) | 0;
    this.port.postMessage({ generation: this.generation, cursor: this.at, framesPlayed: this.played,
      underruns: this.underruns, lateUnderruns: this.lateUnderruns });
  }
}

class RingPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { memory, shared } = options.processorOptions;
    this.ring = memory ? new SharedRing(memory, shared) : new PostedRing(this.port);
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || outputs[0][0];
    const ring = this.ring;
    if (!ring.playing()) {
      left.fill(0);
      right.fill(0);
      return true;
    }
    const cursor = ring.cursor();
    if (ring.takeFlags(cursor)) ring.underrun(ring.framesPlayed() >= FirstFrames);
    const frames = left.length;  // 128
    const samples = ring.samples;
    let at = ring.sampleIndex(cursor);
    for (let i = 0; i < frames; i++, at += 2) {
      left[i] = samples[at] / 32768;
      right[i] = samples[at + 1] / 32768;
    }
    ring.advance(cursor, frames);
    return true;
  }
}

registerProcessor('ring-player', RingPlayer);
