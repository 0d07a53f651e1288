// The system's own mute and volume of the microphone and the output in use, and a microphone that
// sends nothing at all. A muted device reaches the page as plain silence, so only the sound
// system can tell a muted microphone from a quiet room; the host can also undo either setting.
import type { StoreApi } from "zustand/vanilla";

import { commands, type AudioFix } from "../../host";
import type { ReadinessStore } from "../../store/readiness";
import type { AudioEndpoint, AudioFixAction, CheckId } from "../../store/types";
import { audioInUse, type EndpointKind } from "./endpoints";
import { rms } from "./stats";
import { retry, type Verdict } from "./verdict";

/** A volume at or below this share of the system's 100 % is too low to be heard well. */
export const LOW_VOLUME = 0.1;
/** A level under this many dBFS is no room at all: the microphone sends nothing. */
export const SILENCE_BELOW_DB = -100;

export const PURE_SILENCE_TEXT = "Your mic sends pure silence. It may be switched off or blocked.";

/** The volume in whole percent when it is known and low, else null. */
function lowPercent(endpoint: AudioEndpoint | null): number | null {
  const volume = endpoint?.volume;
  return typeof volume === "number" && volume <= LOW_VOLUME ? Math.round(volume * 100) : null;
}

/** The microphone's verdict from its settings alone; null when they are fine or unknown. */
export function micSettingVerdict(mic: AudioEndpoint | null): Verdict | null {
  if (mic?.muted === true) {
    return {
      state: "fail",
      detail: "Your mic is muted in your sound settings.",
      fix: { label: "Unmute", action: "unmute-mic" },
    };
  }
  const percent = lowPercent(mic);
  if (percent === null) return null;
  return {
    state: "warn",
    detail: `Your mic's volume is very low (${percent} %). Others may barely hear you.`,
    fix: { label: "Raise volume", action: "raise-mic" },
  };
}

/** The speaker's verdict from the output's settings alone; null when they are fine or unknown. */
export function speakerSettingVerdict(speaker: AudioEndpoint | null): Verdict | null {
  if (speaker?.muted === true) {
    return { state: "fail", detail: "Your sound is muted.", fix: { label: "Unmute", action: "unmute-speaker" } };
  }
  const percent = lowPercent(speaker);
  if (percent === null) return null;
  return {
    state: "warn",
    detail: `Your volume is very low (${percent} %). You may not hear the others.`,
    fix: { label: "Raise volume", action: "raise-speaker" },
  };
}

/** The room cannot be measured through a muted microphone; it is not opened at all. */
export const mutedRoomVerdict = (): Verdict => ({
  state: "skipped",
  detail: "Your mic is muted, so the room can't be measured.",
});

/** One step of the engine's 16-bit capture, as a sample value. */
const CAPTURE_STEP = 1 / 32768;

/**
 * Whether samples are a microphone sending nothing but zeros. The engine turns captured sound into
 * 16 bits with dither, so such a microphone arrives as scattered whole steps of ±1 around zero
 * (about −96 dBFS), not as zeros. A microphone that hears anything, even a quiet room, leaves that
 * grid or goes past two steps.
 */
export function digitalSilence(samples: ArrayLike<number>): boolean {
  for (let i = 0; i < samples.length; i++) {
    const steps = samples[i] / CAPTURE_STEP;
    if (Math.abs(steps) > 2 || steps !== Math.round(steps)) return false;
  }
  return true;
}

/** The RMS of what the microphone sent: 0 for digital silence. */
export function sentRms(samples: ArrayLike<number>): number {
  return digitalSilence(samples) ? 0 : rms(samples);
}

/** Whether a level in dBFS is a microphone sending nothing (every sample 0 reads −140). */
export function pureSilence(level: number): boolean {
  return level < SILENCE_BELOW_DB;
}

export const silenceVerdict = (): Verdict => ({ state: "warn", detail: PURE_SILENCE_TEXT, fix: retry() });

interface FixPlan {
  kind: EndpointKind;
  fix: AudioFix;
  /** The checks to run again once the host has made the change. */
  rerun: CheckId[];
}

const PLANS: Record<AudioFixAction, FixPlan> = {
  // An unmuted microphone can hear the room again too.
  "unmute-mic": { kind: "input", fix: "unmute", rerun: ["mic", "noise"] },
  "raise-mic": { kind: "input", fix: "raise", rerun: ["mic"] },
  "unmute-speaker": { kind: "output", fix: "unmute", rerun: ["speaker"] },
  "raise-speaker": { kind: "output", fix: "raise", rerun: ["speaker"] },
};

export function isAudioFix(action: string): action is AudioFixAction {
  return Object.hasOwn(PLANS, action);
}

/** The endpoint of `kind` in use, from the endpoints the checks last asked for. */
function inUseNow(s: ReadinessStore, kind: EndpointKind): AudioEndpoint | null {
  const inUse = audioInUse(s, s.audioEndpoints);
  return kind === "input" ? inUse.mic : inUse.speaker;
}

/**
 * Has the host make the fix on the endpoint in use, then runs the checks it touches again. A fix
 * the host refuses leaves every verdict as it is.
 */
export async function applyAudioFix(store: StoreApi<ReadinessStore>, action: AudioFixAction): Promise<void> {
  const { kind, fix, rerun } = PLANS[action];
  try {
    const endpoint = inUseNow(store.getState(), kind);
    if (!endpoint) throw new Error("no sound device in use");
    await commands.fixAudioEndpoint(kind, endpoint.label, fix);
  } catch (err) {
    console.warn("audio fix failed", err);
    return;
  }
  for (const id of rerun) store.getState().recheck(id);
}
