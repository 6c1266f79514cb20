// Plays the show's sound ring from the shared heap: on each render quantum it takes 128
// frames (512 bytes) at the play cursor, converts them to floats and moves the cursor on,
// as a sound device does on the desktop. The show's streaming thread writes behind the
// cursor and raises a flag per 32-byte block it wrote; a quantum whose blocks are not all
// raised would play the lap before, and is counted as an underrun. Slot numbers as in
// web/page.js.
const Slot = { RingAddress: 8, RingPlaying: 9, PlayCursor: 10, FreshAddress: 11,
  FramesPlayed: 12, Underruns: 13, LateUnderruns: 14 };
const RingBytes = 65536;
const QuantumBytes = 512;
const BlockBytes = 32;
const FirstFrames = 4410;  // 100 ms: start-up may be late, the rest must not

class RingPlayer extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { memory, shared } = options.processorOptions;
    this.words = new Int32Array(memory.buffer);
    this.bytes = new Uint8Array(memory.buffer);
    this.samples = new Int16Array(memory.buffer);
    this.slots = shared >> 2;
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1] || outputs[0][0];
    const words = this.words;
    const s = this.slots;
    if (Atomics.load(words, s + Slot.RingPlaying) !== 1) {
      left.fill(0);
      right.fill(0);
      return true;
    }
    const ring = Atomics.load(words, s + Slot.RingAddress);
    const fresh = Atomics.load(words, s + Slot.FreshAddress);
    const cursor = Atomics.load(words, s + Slot.PlayCursor) & (RingBytes - 1);
    let stale = false;
    for (let block = cursor / BlockBytes, end = block + QuantumBytes / BlockBytes; block < end; block++) {
      if (Atomics.exchange(this.bytes, fresh + block, 0) === 0) stale = true;
    }
    if (stale) {
      Atomics.add(words, s + Slot.Underruns, 1);
      if (Atomics.load(words, s + Slot.FramesPlayed) >= FirstFrames) Atomics.add(words, s + Slot.LateUnderruns, 1);
    }
    const frames = left.length;  // 128
    let at = (ring + cursor) >> 1;
    for (let i = 0; i < frames; i++, at += 2) {
      left[i] = this.samples[at] / 32768;
      right[i] = this.samples[at + 1] / 32768;
    }
    Atomics.store(words, s + Slot.PlayCursor, (cursor + frames * 4) & (RingBytes - 1));
    Atomics.add(words, s + Slot.FramesPlayed, frames);
    return true;
  }
}

registerProcessor('ring-player', RingPlayer);
