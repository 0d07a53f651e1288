// The page's one audio context, shared by the voice test, the noise check and the test tone.

let context: AudioContext | null = null;

/** Creates the context on first use and asks it to resume whenever it is fetched while suspended. */
export function sharedAudioContext(): AudioContext {
  if (!context) context = new AudioContext();
  if (context.state === "suspended") context.resume().catch(() => {});
  return context;
}

/** The context if one was created, without creating it. */
export function existingAudioContext(): AudioContext | null {
  return context;
}

/** Microphone constraints for measuring: the browser's voice processing would change the levels. */
export function micConstraints(deviceId: string | undefined): MediaStreamConstraints {
  const audio: MediaTrackConstraints = {
    echoCancellation: false,
    noiseSuppression: false,
    autoGainControl: false,
  };
  if (deviceId) audio.deviceId = { exact: deviceId };
  return { audio };
}

/** The parts of an audio context the checks use. */
export interface AudioContextLike {
  readonly state: string;
  resume(): Promise<void>;
  createAnalyser(): AnalyserNode;
  createMediaStreamSource(stream: MediaStream): MediaStreamAudioSourceNode;
}
