// SPDX-License-Identifier: BSD-2-Clause
// The package's API over the WebAssembly build, shared by the ES and the
// CommonJS entry points: js/build.sh wraps this file as dist/api.mjs and
// dist/api.cjs. `createAacdModule` is emscripten's loader; `loadBinary(name)`
// gives the bytes of dist/NAME (from the file system in Node, by a fetch
// relative to the module elsewhere).
function createApi(createAacdModule, loadBinary) {
  const PCM_KINDS = { float32: 0, int16: 1 };
  // A module of one function returning a v128: valid only where SIMD128 is.
  const SIMD_PROBE = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 8, 1, 6, 0,
    65, 0, 253, 15, 11]);
  const utf8 = new TextDecoder();

  class AacdError extends Error {
    constructor(message, result) {
      super(message);
      this.name = 'AacdError';
      // What was decoded before the error, as aacdec writes it before it stops.
      if (result !== undefined) this.result = result;
    }
  }

  function simdSupported() {
    return typeof WebAssembly === 'object' && WebAssembly.validate(SIMD_PROBE);
  }

  function bytesOf(input) {
    if (input instanceof Uint8Array) return input;
    if (input instanceof ArrayBuffer) return new Uint8Array(input);
    if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
    throw new TypeError('aacd: input must be an ArrayBuffer or a typed array');
  }

  function kindOf(options) {
    const pcm = options && options.pcm !== undefined ? options.pcm : 'float32';
    if (!(pcm in PCM_KINDS)) throw new TypeError(`aacd: pcm must be 'float32' or 'int16', not '${pcm}'`);
    return PCM_KINDS[pcm];
  }

  // One loaded build with the calls the API makes on it.
  class Engine {
    constructor(m, variant, compiled) {
      this.m = m;
      this.variant = variant;
      this.compiled = compiled;
    }
    string(ptr) {
      const heap = this.m.HEAPU8;
      let end = ptr;
      while (heap[end] !== 0) ++end;
      return utf8.decode(heap.subarray(ptr, end));
    }
    json(ptr) {
      return JSON.parse(this.string(ptr));
    }
    // Copies bytes into the module's memory; the caller releases them.
    copyIn(bytes) {
      const p = this.m._aacdjs_malloc(Math.max(bytes.length, 1));
      if (p === 0) throw new AacdError('out of memory');
      this.m.HEAPU8.set(bytes, p);
      return p;
    }
    // The message of a job that failed to start.
    failure(call) {
      const status = this.m._aacdjs_job_new();
      const handle = call(status);
      if (handle === 0) {
        const { error } = this.json(this.m._aacdjs_json(status));
        this.m._aacdjs_free(status);
        throw new AacdError(error);
      }
      this.m._aacdjs_free(status);
      return handle;
    }
    cString(text) {
      return this.copyIn(new TextEncoder().encode(text + '\0'));
    }
    // The planar samples a job holds, copied out.
    channels(job, kind) {
      const m = this.m;
      const n = m._aacdjs_channels(job);
      const frames = m._aacdjs_frames(job);
      const out = [];
      for (let c = 0; c < n; ++c) {
        const p = m._aacdjs_channel(job, c);
        out.push(kind === PCM_KINDS.int16 ? new Int16Array(m.HEAPU8.buffer, p, frames).slice()
          : new Float32Array(m.HEAPU8.buffer, p, frames).slice());
      }
      return out;
    }
  }

  const engines = new Map();

  // A module instance of a compiled build: the shared one of a build, or one
  // of its own for each byte stream (a stream's loop waits inside it).
  // The loader only waits for receive(), so a failed instantiation rejects
  // through a promise of its own rather than leaving load() waiting.
  function instantiate(compiled) {
    let failed;
    const failure = new Promise((resolve, reject) => { failed = reject; });
    const module = createAacdModule({
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(compiled, imports).then(instance => receive(instance), failed);
        return {};
      },
    });
    return Promise.race([module, failure]);
  }

  // Loads a build: SIMD where the engine validates SIMD128, else the plain
  // one; `simd` true or false asks for one (true fails without SIMD128).
  function load(options) {
    const simd = options && options.simd !== undefined ? Boolean(options.simd) : simdSupported();
    const variant = simd ? 'simd' : 'plain';
    if (!engines.has(variant)) {
      const p = (async () => {
        if (simd && !simdSupported()) throw new AacdError('this engine has no WebAssembly SIMD128');
        const compiled = await WebAssembly.compile(await loadBinary(`aacd-${variant}.wasm`));
        return new Engine(await instantiate(compiled), variant, compiled);
      })();
      engines.set(variant, p);
      p.catch(() => engines.delete(variant));
    }
    return engines.get(variant).then(e => new Aacd(e));
  }

  class Aacd {
    constructor(engine) {
      this.engine = engine;
      // 'simd' or 'plain': the build in use.
      this.variant = engine.variant;
    }

    // A whole stream (any container aacdec reads) to planar samples in WAV
    // channel order. Rejects with aacdec's message where aacdec exits 1.
    decode(input, options) {
      const e = this.engine;
      const kind = kindOf(options);
      const bytes = bytesOf(input);
      const data = e.copyIn(bytes);
      const drop = options && options.drop !== undefined ? e.cString(String(options.drop)) : 0;
      let job = 0;
      try {
        job = e.m._aacdjs_decode(data, bytes.length, kind, drop);
      } finally {
        e.m._aacdjs_release(data);
        if (drop) e.m._aacdjs_release(drop);
      }
      const info = e.json(e.m._aacdjs_json(job));
      const channelData = e.channels(job, kind);
      const rate = e.m._aacdjs_sample_rate(job) || info.sampleRate;
      e.m._aacdjs_free(job);
      const result = { channelData, sampleRate: rate, info };
      if (!info.ok) throw new AacdError(info.error, result);
      return result;
    }

    // A decoder for input that arrives in pieces: container bytes (any
    // container aacdec reads, as from a pipe), or with `config` (an
    // AudioSpecificConfig) raw access units.
    async createDecoder(options) {
      if (options && options.config !== undefined) return new UnitDecoder(this.engine, bytesOf(options.config), options);
      const m = await instantiate(this.engine.compiled);
      return new ByteDecoder(new Engine(m, this.engine.variant, this.engine.compiled), options);
    }

    // aacdec --info's text for a stream.
    info(input) {
      const e = this.engine;
      const bytes = bytesOf(input);
      const data = e.copyIn(bytes);
      let job;
      try {
        job = e.m._aacdjs_info(data, bytes.length);
      } finally {
        e.m._aacdjs_release(data);
      }
      const status = e.json(e.m._aacdjs_json(job));
      const text = e.string(e.m._aacdjs_text(job));
      e.m._aacdjs_free(job);
      if (!status.ok) throw new AacdError(status.error, { text });
      return text;
    }
  }

  // What both pushed decoders share: samples taken from their job as they
  // come, and the end of the input.
  class PushedDecoder {
    // The samples decoded since the last pull.
    pull() {
      const e = this.engine;
      const channelData = e.channels(this.job, this.kind);
      e.m._aacdjs_clear(this.job);
      if (!this.sampleRate) this.sampleRate = e.m._aacdjs_sample_rate(this.job);
      return { channelData, sampleRate: this.sampleRate };
    }
    // After the input's end: the rest of the samples and aacdec's summary;
    // throws with aacdec's message where aacdec exits 1 (after the samples
    // it decoded, which come with the error).
    ended() {
      const e = this.engine;
      const { channelData, sampleRate } = this.pull();
      const info = e.json(e.m._aacdjs_json(this.job));
      this.close();
      const result = { channelData, sampleRate: sampleRate || info.sampleRate, info };
      if (!info.ok) throw new AacdError(info.error, result);
      return result;
    }
  }

  // aacdec's loop over pushed bytes, in a module instance of its own.
  class ByteDecoder extends PushedDecoder {
    constructor(engine, options) {
      super();
      this.engine = engine;
      this.kind = kindOf(options);
      const e = engine;
      const drop = options && options.drop !== undefined ? e.cString(String(options.drop)) : 0;
      try {
        this.handle = e.failure(status => e.m._aacdjs_stream_open(this.kind, drop, status));
      } finally {
        if (drop) e.m._aacdjs_release(drop);
      }
      this.job = e.m._aacdjs_stream_job(this.handle);
      this.sampleRate = 0;
      // Runs until the loop first waits for bytes.
      e.m._aacdjs_stream_run(this.handle);
    }
    get finished() {
      return this.handle === 0 || this.engine.m._aacdjs_stream_finished(this.handle) !== 0;
    }
    resume() {
      const m = this.engine.m;
      const wake = m.aacdjsWakeUp;
      m.aacdjsWakeUp = null;
      if (wake && !this.finished) wake();
    }
    // Bytes of the stream, in order; decodes what they complete.
    push(input) {
      if (this.handle === 0) throw new AacdError('the decoder is closed');
      const bytes = bytesOf(input);
      if (bytes.length === 0 || this.finished) return;
      const e = this.engine;
      const p = e.copyIn(bytes);
      e.m._aacdjs_stream_push(this.handle, p, bytes.length);
      e.m._aacdjs_release(p);
      this.resume();
    }
    // Ends the input: the rest of the samples and aacdec's summary.
    flush() {
      if (this.handle === 0) throw new AacdError('the decoder is closed');
      this.engine.m._aacdjs_stream_close(this.handle);
      this.resume();
      return this.ended();
    }
    close() {
      // The instance goes with the decoder; a loop still waiting is dropped with it.
      this.handle = 0;
      this.engine = null;
    }
  }

  // aacdec's loop over access units of one AudioSpecificConfig, pushed one
  // at a time.
  class UnitDecoder extends PushedDecoder {
    constructor(engine, config, options) {
      super();
      this.engine = engine;
      this.kind = kindOf(options);
      const e = engine;
      const p = e.copyIn(config);
      try {
        this.handle = e.failure(status => e.m._aacdjs_units_open(p, config.length, this.kind, status));
      } finally {
        e.m._aacdjs_release(p);
      }
      this.job = e.m._aacdjs_units_job(this.handle);
      this.sampleRate = 0;
    }
    // One unit (null: a lost one); the library's status. Where the loop
    // stops, as aacdec stops, throws as flush() does.
    decode(unit) {
      if (this.handle === 0) throw new AacdError('the decoder is closed');
      const m = this.engine.m;
      let status;
      if (unit === null) {
        status = m._aacdjs_units_decode(this.handle, 0, 0);
      } else {
        const p = this.engine.copyIn(unit);
        status = m._aacdjs_units_decode(this.handle, p, unit.length);
        m._aacdjs_release(p);
      }
      if (m._aacdjs_units_stopped(this.handle)) this.flush();
      return status;
    }
    // One access unit: the library's status (0, or that of a damaged unit,
    // which is concealed); its samples come out of pull() (the decoder is one
    // frame late, and holds up to 8 while it looks for implicit SBR).
    push(unit) {
      return this.decode(bytesOf(unit));
    }
    // A lost access unit: its frame is concealed from its neighbours.
    conceal() {
      return this.decode(null);
    }
    // Ends the input: the frames the decoder still holds and aacdec's summary.
    flush() {
      if (this.handle === 0) throw new AacdError('the decoder is closed');
      this.engine.m._aacdjs_units_finish(this.handle);
      return this.ended();
    }
    close() {
      if (this.handle !== 0) this.engine.m._aacdjs_units_free(this.handle);
      this.handle = 0;
    }
  }

  // WebCodecs' AAC codec strings (AAC LC, HE-AAC v1 and v2, MPEG-2 AAC LC).
  const CODECS = /^mp4a\.(40\.0?(2|5|29)|67)$/;
  const MAX_CHANNELS = 6;

  function domError(name, message) {
    if (typeof DOMException === 'function') return new DOMException(message, name);
    const e = new Error(`${name}: ${message}`);
    e.name = name;
    return e;
  }

  function supportedConfig(config) {
    return Boolean(config) && typeof config.codec === 'string' && CODECS.test(config.codec) &&
      Number.isInteger(config.numberOfChannels) && config.numberOfChannels >= 1 &&
      config.numberOfChannels <= MAX_CHANNELS && config.sampleRate > 0;
  }

  // Decoded samples as WebCodecs' AudioData where the engine has it, else
  // an object of the same shape.
  function audioData(channelData, sampleRate, timestamp) {
    const numberOfFrames = channelData[0].length;
    const numberOfChannels = channelData.length;
    if (typeof AudioData === 'function') {
      const data = new Float32Array(numberOfFrames * numberOfChannels);
      channelData.forEach((c, k) => data.set(c, k * numberOfFrames));
      return new AudioData({ format: 'f32-planar', sampleRate, numberOfFrames, numberOfChannels, timestamp, data });
    }
    let planes = channelData;
    return {
      format: 'f32-planar', sampleRate, numberOfFrames, numberOfChannels, timestamp,
      duration: Math.round(numberOfFrames * 1e6 / sampleRate),
      allocationSize: ({ planeIndex }) => planes[planeIndex].byteLength,
      copyTo(destination, { planeIndex }) {
        const d = destination instanceof ArrayBuffer ? new Float32Array(destination)
          : new Float32Array(destination.buffer, destination.byteOffset, destination.byteLength / 4);
        d.set(planes[planeIndex]);
      },
      clone() { return audioData(planes, sampleRate, timestamp); },
      close() { planes = null; },
    };
  }

  // An AudioDecoder over this package, for where WebCodecs has no AAC: the
  // same calls and callbacks, float planar output. With a description (an
  // AudioSpecificConfig, as MP4 carries it) the chunks are access units;
  // without one they are ADTS frames.
  class AacdAudioDecoder {
    constructor(init) {
      if (!init || typeof init.output !== 'function' || typeof init.error !== 'function')
        throw new TypeError('AacdAudioDecoder: init needs output and error callbacks');
      this.output = init.output;
      this.onError = init.error;
      this.state = 'unconfigured';
      this.decodeQueueSize = 0;
      this.generation = 0;
      this.work = Promise.resolve();
    }
    static async isConfigSupported(config) {
      return { supported: supportedConfig(config), config: { ...config } };
    }
    configure(config) {
      if (this.state === 'closed') throw domError('InvalidStateError', 'the decoder is closed');
      if (!supportedConfig(config)) throw domError('NotSupportedError', `${config && config.codec} is not supported`);
      this.state = 'configured';
      const description = config.description !== undefined ? bytesOf(config.description).slice() : undefined;
      this.makeDecoder = async () => (await defaultAacd()).createDecoder(description ? { config: description } : {});
      this.restart();
    }
    // A fresh decoder for what follows (after configure, flush and reset).
    restart() {
      const generation = this.generation;
      this.enqueue(async () => {
        this.firstTimestamp = undefined;
        this.samplesOut = 0;
        this.fed = false;
        if (this.decoder) this.decoder.close();
        this.decoder = undefined;
        const d = await this.makeDecoder();
        if (generation === this.generation) this.decoder = d;
        else d.close();
      }, generation);
    }
    // Runs a job after the ones queued before; jobs of an earlier
    // configuration (before a reset) are dropped.
    enqueue(job, generation = this.generation) {
      this.work = this.work.then(async () => {
        if (this.state === 'closed' || generation !== this.generation) return;
        try {
          await job();
        } catch (e) {
          this.fail(e);
        }
      });
      return this.work;
    }
    fail(e) {
      if (this.state === 'closed') return;
      this.state = 'closed';
      const error = domError('EncodingError', e && e.message ? e.message : String(e));
      this.onError(error);
    }
    emit() {
      for (;;) {
        const { channelData, sampleRate } = this.decoder.pull();
        if (channelData.length === 0 || channelData[0].length === 0) return;
        const timestamp = this.firstTimestamp + Math.round(this.samplesOut * 1e6 / sampleRate);
        this.samplesOut += channelData[0].length;
        this.output(audioData(channelData, sampleRate, timestamp));
      }
    }
    decode(chunk) {
      if (this.state !== 'configured') throw domError('InvalidStateError', 'the decoder is not configured');
      const data = new Uint8Array(chunk.byteLength);
      if (typeof chunk.copyTo === 'function') chunk.copyTo(data);
      else data.set(bytesOf(chunk.data));
      const timestamp = chunk.timestamp;
      ++this.decodeQueueSize;
      this.enqueue(async () => {
        this.decodeQueueSize = Math.max(0, this.decodeQueueSize - 1);
        if (this.firstTimestamp === undefined) this.firstTimestamp = timestamp;
        this.fed = true;
        this.decoder.push(data);
        this.emit();
      });
    }
    flush() {
      if (this.state !== 'configured') return Promise.reject(domError('InvalidStateError', 'the decoder is not configured'));
      const done = this.enqueue(async () => {
        // Nothing decoded since the last flush: nothing to end (the loop would call it an empty stream).
        if (!this.fed) return;
        const rest = this.decoder.flush();
        if (rest.channelData.length && rest.channelData[0].length) {
          const timestamp = this.firstTimestamp + Math.round(this.samplesOut * 1e6 / rest.sampleRate);
          this.samplesOut += rest.channelData[0].length;
          this.output(audioData(rest.channelData, rest.sampleRate, timestamp));
        }
      });
      // Decoding goes on after a flush, from a key chunk, as a new stream.
      this.restart();
      return done.then(() => {
        if (this.state === 'closed') throw domError('EncodingError', 'the decoder failed');
      });
    }
    reset() {
      if (this.state === 'closed') throw domError('InvalidStateError', 'the decoder is closed');
      this.state = 'unconfigured';
      this.decodeQueueSize = 0;
      ++this.generation;
      const d = this.decoder;
      this.decoder = undefined;
      if (d) d.close();
    }
    close() {
      this.state = 'closed';
      const d = this.decoder;
      this.decoder = undefined;
      if (d) d.close();
    }
  }

  let defaultEngine;
  function defaultAacd() {
    if (defaultEngine === undefined) defaultEngine = load();
    return defaultEngine;
  }

  return {
    AacdError,
    AacdAudioDecoder,
    load,
    simdSupported,
    decode: async (input, options) => (await defaultAacd()).decode(input, options),
    info: async input => (await defaultAacd()).info(input),
    createDecoder: async options => (await defaultAacd()).createDecoder(options),
  };
}
