// The sound endpoints in use, as the host's sound system sees them: which microphone and which
// output the checks are really using, and whether a Bluetooth headset sits in its call profile.
// The web engine only gives names, so the host's endpoints are matched to the choices by label.
import type { StoreApi } from "zustand/vanilla";

import { commands } from "../../host";
import type { ReadinessStore } from "../../store/readiness";
import type { AudioEndpoint, DeviceInfo, SoundFacts } from "../../store/types";

export const CALL_MODE_MIC_TEXT =
  "Your Bluetooth headset's mic puts it in call mode, so you'll sound and hear like a phone. A built-in or wired mic sounds better.";
export const CALL_MODE_SPEAKER_NOTE =
  "Your headset is stuck in call mode, so sound is thin. Another app may be using its mic.";

/** LE Audio headsets keep wide-band sound while their mic is open; the narrow call profile never reaches this. */
export const WIDE_BAND_RATE = 32000;
/** A host that takes longer than this to list its endpoints is treated as having none. */
export const ENDPOINTS_WAIT_MS = 1000;

export type EndpointKind = AudioEndpoint["kind"];

/**
 * The label of the chosen device, when the choice is among the listed devices. Before access is
 * granted the engine lists stand-ins with an empty id and a made-up label ("Microphone 1"): such a
 * choice names no device, so the system's default is the one in use.
 */
export function chosenLabel(devices: readonly DeviceInfo[], id: string | undefined): string | undefined {
  return id ? devices.find((d) => d.id === id)?.label : undefined;
}

/**
 * The endpoint of `kind` in use: the one labelled `label` when a device is chosen, else the
 * system's default. Several endpoints may share a label (two identical headsets): the default one
 * among them wins, else they stand for one only if they agree on what matters here.
 */
export function endpointInUse(
  endpoints: readonly AudioEndpoint[],
  kind: EndpointKind,
  label: string | undefined,
): AudioEndpoint | null {
  const ofKind = endpoints.filter((e) => e.kind === kind);
  if (label === undefined) return ofKind.find((e) => e.isDefault) ?? null;
  const named = ofKind.filter((e) => e.label === label);
  if (named.length <= 1) return named[0] ?? null;
  const preferred = named.find((e) => e.isDefault);
  if (preferred) return preferred;
  const [first] = named;
  const agree = named.every((e) => e.bluetooth === first.bluetooth && e.handsFree === first.handsFree);
  return agree ? first : null;
}

/** A Bluetooth endpoint in the headset's narrow-band call profile. */
export function inCallMode(endpoint: AudioEndpoint | null): boolean {
  if (!endpoint || !endpoint.bluetooth || !endpoint.handsFree) return false;
  return !(endpoint.sampleRate !== null && endpoint.sampleRate >= WIDE_BAND_RATE);
}

/**
 * The speaker's side remark: a headset playing in its call profile although the microphone in use
 * is not one that puts it there, so something else holds it in call mode.
 */
export function speakerNote(mic: AudioEndpoint | null, speaker: AudioEndpoint | null): string | undefined {
  return inCallMode(speaker) && !inCallMode(mic) ? CALL_MODE_SPEAKER_NOTE : undefined;
}

export interface AudioInUse {
  mic: AudioEndpoint | null;
  speaker: AudioEndpoint | null;
}

type DeviceChoices = Pick<ReadinessStore, "mics" | "speakers" | "settings">;

/** The labels of the chosen microphone and speaker; undefined where the system's default is in use. */
function chosenLabels(s: DeviceChoices): { mic: string | undefined; speaker: string | undefined } {
  return {
    mic: chosenLabel(s.mics, s.settings.defaultDevices.mic),
    speaker: chosenLabel(s.speakers, s.settings.defaultDevices.speaker),
  };
}

/** The endpoints among `endpoints` that the chosen microphone and speaker stand for. */
export function audioInUse(s: DeviceChoices, endpoints: readonly AudioEndpoint[]): AudioInUse {
  const labels = chosenLabels(s);
  return {
    mic: endpointInUse(endpoints, "input", labels.mic),
    speaker: endpointInUse(endpoints, "output", labels.speaker),
  };
}

/** The host's endpoints; none when the bridge is missing, fails or is slow. */
export function askEndpoints(): Promise<AudioEndpoint[]> {
  return new Promise((resolve) => {
    const late = setTimeout(() => resolve([]), ENDPOINTS_WAIT_MS);
    const settle = (list: unknown) => {
      clearTimeout(late);
      resolve(Array.isArray(list) ? list : []);
    };
    commands.audioDevices().then(settle, () => settle([]));
  });
}

/**
 * Asks the host for its endpoints and brings the store in line: the endpoints, the devices in use
 * (their labels, mute and volume), and the speaker's remark.
 */
export async function refreshAudioInUse(store: StoreApi<ReadinessStore>): Promise<AudioInUse> {
  const endpoints = await askEndpoints();
  const s = store.getState();
  s.setAudioEndpoints(endpoints);
  const labels = chosenLabels(s);
  const inUse = audioInUse(s, endpoints);
  setSoundFacts(store, "mic", labels.mic ?? inUse.mic?.label, inUse.mic);
  setSoundFacts(store, "speaker", labels.speaker ?? inUse.speaker?.label, inUse.speaker);
  if (store.getState().notes.speaker !== speakerNote(inUse.mic, inUse.speaker)) {
    store.getState().setNote("speaker", speakerNote(inUse.mic, inUse.speaker));
  }
  return inUse;
}

/** What the report says of a device in use; what the sound system does not know is left out. */
function soundFacts(label: string | undefined, endpoint: AudioEndpoint | null): SoundFacts {
  const facts: SoundFacts = {};
  if (label !== undefined) facts.label = label;
  if (typeof endpoint?.muted === "boolean") facts.muted = endpoint.muted;
  if (typeof endpoint?.volume === "number") facts.volume = endpoint.volume;
  return facts;
}

function setSoundFacts(
  store: StoreApi<ReadinessStore>,
  id: "mic" | "speaker",
  label: string | undefined,
  endpoint: AudioEndpoint | null,
) {
  const next = soundFacts(label, endpoint);
  const now = store.getState().facts[id];
  const same = now !== undefined && now.label === next.label && now.muted === next.muted && now.volume === next.volume;
  if (!same) store.getState().setFacts(id, next);
}
