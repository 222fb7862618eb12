// SPDX-License-Identifier: BSD-2-Clause
// Types of the aacd package.

export type PcmKind = 'float32' | 'int16';

export interface DecodeOptions<K extends PcmKind = PcmKind> {
  /** Sample type: 'float32' (default, int / 2^15) or 'int16'. */
  pcm?: K;
  /** Frames to decode as lost and conceal, as aacdec --drop takes them: "10,20-27". */
  drop?: string;
}

/** What the decoding loop tells, as aacdec's summary gives it. */
export interface StreamInfo {
  ok: boolean;
  /** aacdec's one-line message when ok is false. */
  error: string;
  /** aacdec's exit status: 0 clean, 1 error, 2 decoded with damage. */
  status: 0 | 1 | 2;
  /** aacdec's summary line, e.g. "88 frames, 0 bad, 0 dropped (concealed), 0 silenced, 2.043 s, 44100 Hz, 2 channel(s)". */
  summary: string;
  /** "adts", "adif", "mp4", "loas" or "ts". */
  container: string;
  /** e.g. "44100 Hz, 2 channels (L R)". */
  format: string;
  sampleRate: number;
  channels: number;
  /** Of the AAC core (half of sampleRate with SBR). */
  coreSampleRate: number;
  sbr: boolean;
  ps: boolean;
  frames: number;
  badFrames: number;
  droppedFrames: number;
  silencedFrames: number;
  lostFrames: number;
  sampleFrames: number;
  skippedBytes: number;
  streamBytes: number;
  seconds: number;
  warnings: string[];
}

export type ChannelData<K extends PcmKind> = K extends 'int16' ? Int16Array[] : Float32Array[];

export interface DecodeResult<K extends PcmKind = 'float32'> {
  /** One array per channel, in WAV order (FL FR FC LFE BL BR, absent ones left out). */
  channelData: ChannelData<K>;
  sampleRate: number;
  info: StreamInfo;
}

/** Thrown with aacdec's message where aacdec exits 1. */
export class AacdError extends Error {
  /** What was decoded before the error (decode), or the --info text found (info). */
  result?: DecodeResult<PcmKind> | { text: string };
}

export type Input = ArrayBuffer | ArrayBufferView;

export interface Pcm<K extends PcmKind = 'float32'> {
  channelData: ChannelData<K>;
  sampleRate: number;
}

/** Container bytes pushed as they arrive (as aacdec reads a pipe: an MP4 needs its moov box first). */
export interface ByteDecoder<K extends PcmKind = 'float32'> {
  /** Bytes of the stream, in order; decodes what they complete. */
  push(bytes: Input): void;
  /** The samples decoded since the last pull. */
  pull(): Pcm<K>;
  /** Ends the input: the rest and aacdec's summary; throws AacdError with aacdec's message where aacdec exits 1. */
  flush(): DecodeResult<K>;
  close(): void;
}

/** Raw access units of one AudioSpecificConfig (as MP4 and WebCodecs carry them), through aacdec's decoding loop. */
export interface UnitDecoder<K extends PcmKind = 'float32'> {
  /** One access unit: the library's status (0, or that of a damaged unit, which is concealed); its samples come out of pull(). */
  push(unit: Input): number;
  /** A lost access unit: its frame is concealed from its neighbours. */
  conceal(): number;
  /** The samples decoded since the last pull. */
  pull(): Pcm<K>;
  /** Ends the input: the frames the decoder still holds and aacdec's summary (container "units"); throws AacdError where aacdec exits 1. */
  flush(): DecodeResult<K>;
  close(): void;
}

export interface StreamOptions<K extends PcmKind = PcmKind> extends DecodeOptions<K> {
  /** An AudioSpecificConfig: the decoder takes access units instead of container bytes. */
  config?: Input;
}

/** One loaded build. */
export interface Aacd {
  readonly variant: 'simd' | 'plain';
  decode<K extends PcmKind = 'float32'>(input: Input, options?: DecodeOptions<K>): DecodeResult<K>;
  info(input: Input): string;
  createDecoder<K extends PcmKind = 'float32'>(options: StreamOptions<K> & { config: Input }): Promise<UnitDecoder<K>>;
  createDecoder<K extends PcmKind = 'float32'>(options?: StreamOptions<K>): Promise<ByteDecoder<K>>;
}

export interface LoadOptions {
  /** true: the SIMD128 build (fails where the engine has none), false: the plain one; default: SIMD where WebAssembly.validate accepts it. */
  simd?: boolean;
}

/** Loads a build (once per build); its calls are synchronous. */
export function load(options?: LoadOptions): Promise<Aacd>;
/** Whether this engine validates WebAssembly SIMD128. */
export function simdSupported(): boolean;
/** Decodes a whole stream with the default build. */
export function decode<K extends PcmKind = 'float32'>(input: Input, options?: DecodeOptions<K>): Promise<DecodeResult<K>>;
/** aacdec --info's text. */
export function info(input: Input): Promise<string>;
/** A decoder for input that arrives in pieces (with the default build). */
export function createDecoder<K extends PcmKind = 'float32'>(options: StreamOptions<K> & { config: Input }): Promise<UnitDecoder<K>>;
export function createDecoder<K extends PcmKind = 'float32'>(options?: StreamOptions<K>): Promise<ByteDecoder<K>>;

/** The AudioData the adapter outputs (WebCodecs' own where the engine has it). */
export interface AudioDataLike {
  readonly format: 'f32-planar';
  readonly sampleRate: number;
  readonly numberOfFrames: number;
  readonly numberOfChannels: number;
  /** Microseconds: the first chunk's timestamp plus the samples output before. */
  readonly timestamp: number;
  allocationSize(options: { planeIndex: number }): number;
  copyTo(destination: ArrayBuffer | ArrayBufferView, options: { planeIndex: number }): void;
  close(): void;
}

export interface EncodedAudioChunkLike {
  readonly type?: 'key' | 'delta';
  readonly timestamp: number;
  readonly byteLength: number;
  copyTo?(destination: ArrayBuffer | ArrayBufferView): void;
  readonly data?: Input;
}

export interface AudioDecoderConfigLike {
  /** mp4a.40.2, mp4a.40.5, mp4a.40.29 (also written mp4a.40.02, .05) or mp4a.67. */
  codec: string;
  sampleRate: number;
  numberOfChannels: number;
  /** The AudioSpecificConfig; without it the chunks are ADTS frames. */
  description?: Input;
}

/** WebCodecs' AudioDecoder over this package, for where WebCodecs has no AAC. */
export class AacdAudioDecoder {
  constructor(init: { output(data: AudioDataLike): void; error(error: Error): void });
  readonly state: 'unconfigured' | 'configured' | 'closed';
  readonly decodeQueueSize: number;
  static isConfigSupported(config: AudioDecoderConfigLike): Promise<{ supported: boolean; config: AudioDecoderConfigLike }>;
  configure(config: AudioDecoderConfigLike): void;
  decode(chunk: EncodedAudioChunkLike): void;
  flush(): Promise<void>;
  reset(): void;
  close(): void;
}
