// Media device enumeration: the camera, microphone and speaker lists, with numbered names for
// unnamed devices.
import type { StoreApi } from "zustand/vanilla";

import type { DeviceLists, ReadinessStore } from "../../store/readiness";
import type { DeviceInfo, DeviceKind } from "../../store/types";
import { errorName, isRefusal } from "./media";

type DeviceSink = Pick<StoreApi<ReadinessStore>, "getState">;

const KIND_OF: Record<string, DeviceKind> = {
  videoinput: "camera",
  audioinput: "mic",
  audiooutput: "speaker",
};

const FALLBACK_NAME: Record<DeviceKind, string> = {
  camera: "Camera ",
  mic: "Microphone ",
  speaker: "Speaker ",
};

type RawDevice = { deviceId: string; kind: string; label: string };

/**
 * Sorts the web view's list into cameras, microphones and speakers, naming the unnamed in turn.
 * An engine may list one device twice under the same id (a sound server seen through two plugins);
 * it is one choice, so it is kept once.
 */
export function toDeviceLists(raw: readonly RawDevice[]): DeviceLists {
  const lists: Record<DeviceKind, DeviceInfo[]> = { camera: [], mic: [], speaker: [] };
  const unnamed: Record<DeviceKind, number> = { camera: 0, mic: 0, speaker: 0 };
  for (const d of raw) {
    const kind = KIND_OF[d.kind];
    if (!kind) continue;
    if (d.deviceId && lists[kind].some((seen) => seen.id === d.deviceId)) continue;
    const label = d.label || FALLBACK_NAME[kind] + ++unnamed[kind];
    lists[kind].push({ id: d.deviceId, label, kind });
  }
  return { cameras: lists.camera, mics: lists.mic, speakers: lists.speaker };
}

function mediaDevices(): MediaDevices | undefined {
  return typeof navigator === "undefined" ? undefined : navigator.mediaDevices;
}

/** Lists the devices; rejects when the web view cannot. */
export async function enumerateDeviceLists(): Promise<DeviceLists> {
  const md = mediaDevices();
  if (!md || typeof md.enumerateDevices !== "function") throw new Error("no media devices");
  return toDeviceLists(await md.enumerateDevices());
}

/** Lists the devices into the store; a failure leaves the lists as they were. */
export async function refreshDevices(store: DeviceSink): Promise<void> {
  try {
    const lists = await enumerateDeviceLists();
    store.getState().setDevices(lists);
  } catch {
    // The previous lists stay; nothing to tell the user.
  }
}

/** Re-lists on every device change for as long as the returned function is not called. */
export function watchDevices(store: DeviceSink): () => void {
  const md = mediaDevices();
  if (!md || typeof md.addEventListener !== "function") return () => {};
  const onChange = () => void refreshDevices(store);
  md.addEventListener("devicechange", onChange);
  return () => md.removeEventListener("devicechange", onChange);
}

/**
 * The name a failed capture stands for. Some engines reject with another error (an
 * OverconstrainedError, say) when there is simply no device of the kind: when the list holds none,
 * any failure but a refusal is "NotFoundError". A listing that fails keeps the error's own name.
 */
export async function captureErrorName(
  err: unknown,
  kind: "videoinput" | "audioinput",
  list: () => Promise<readonly { kind: string }[]> = () => navigator.mediaDevices.enumerateDevices(),
): Promise<string> {
  const name = errorName(err);
  if (name === "NotFoundError" || isRefusal(name)) return name;
  try {
    const devices = await list();
    return devices.some((d) => d.kind === kind) ? name : "NotFoundError";
  } catch {
    return name;
  }
}

/** What a capture needs to notice that its device went away. */
export interface DeviceWatch {
  addEventListener(type: "devicechange", listener: () => void): void;
  removeEventListener(type: "devicechange", listener: () => void): void;
  enumerateDevices(): Promise<MediaDeviceInfo[]>;
}

/** How long after a device change the list is read again, and how often. */
export const LOSS_RECHECK_MS = 500;
export const LOSS_RECHECKS = 4;

/**
 * Calls `lost` once when the device behind `track` goes away: its track ends, or the device list
 * no longer holds it. This engine keeps the track of an unplugged device live and only announces
 * the change of the list, once, while each of its two device sources drops its own entry for the
 * device at its own time: so the list is read again a few times after each change. Returns the
 * function that stops watching.
 */
export function watchDeviceLoss(
  track: MediaStreamTrack | undefined,
  kind: MediaDeviceKind,
  devices: DeviceWatch | undefined,
  lost: () => void,
): () => void {
  if (!track) return () => {};
  const id = track.getSettings?.().deviceId;
  let watching = true;
  let recheck: ReturnType<typeof setTimeout> | undefined;
  const stop = () => {
    watching = false;
    clearTimeout(recheck);
    track.removeEventListener?.("ended", gone);
    devices?.removeEventListener("devicechange", changed);
  };
  function gone() {
    if (!watching) return;
    stop();
    lost();
  }
  function look(left: number) {
    if (!watching || !devices) return;
    devices.enumerateDevices().then(
      (all) => {
        if (!watching) return;
        if (!all.some((d) => d.kind === kind && d.deviceId === id)) return gone();
        if (left > 0) recheck = setTimeout(() => look(left - 1), LOSS_RECHECK_MS);
      },
      () => {},
    );
  }
  function changed() {
    clearTimeout(recheck);
    if (id) look(LOSS_RECHECKS);
  }
  track.addEventListener?.("ended", gone);
  devices?.addEventListener("devicechange", changed);
  return stop;
}
