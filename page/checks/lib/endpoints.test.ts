import { describe, expect, it, vi } from "vitest";

import { createReadinessStore } from "../../store/readiness";
import type { AudioEndpoint } from "../../store/types";
import { audioEndpoint } from "../../testing/audio-endpoint";
import { fakeHostEachTest } from "../../testing/fake-ipc";
import {
  CALL_MODE_SPEAKER_NOTE,
  ENDPOINTS_WAIT_MS,
  endpointInUse,
  inCallMode,
  refreshAudioInUse,
  speakerNote,
} from "./endpoints";

const ep = (label: string, more: Partial<AudioEndpoint> = {}): AudioEndpoint =>
  audioEndpoint("input", label, { isDefault: false, ...more });
const HEADSET = { bluetooth: true, handsFree: true, sampleRate: 16000 };

describe("endpointInUse", () => {
  const laptop = ep("Laptop Mic", { isDefault: true });
  const headset = ep("Buds", HEADSET);
  const twinA = ep("Twin", HEADSET);
  const twinB = ep("Twin", { ...HEADSET, isDefault: true });
  const twinWide = ep("Twin", { bluetooth: true });
  const output = ep("Laptop Speakers", { kind: "output", isDefault: true });
  it.each<[string, AudioEndpoint[], "input" | "output", string | undefined, AudioEndpoint | null]>([
    ["the chosen label", [laptop, headset], "input", "Buds", headset],
    ["nothing chosen: the default of the kind", [headset, laptop, output], "input", undefined, laptop],
    ["nothing chosen, no default", [headset], "input", undefined, null],
    ["a chosen label the host does not know", [laptop], "input", "USB Mic", null],
    ["the label of an endpoint of the other kind", [output], "input", "Laptop Speakers", null],
    ["one label twice: the default one", [twinA, twinB], "input", "Twin", twinB],
    ["one label twice, agreeing", [twinA, { ...twinA, sampleRate: 8000 }], "input", "Twin", twinA],
    ["one label twice, disagreeing", [twinA, twinWide], "input", "Twin", null],
    ["the default output", [laptop, output], "output", undefined, output],
  ])("%s", (_name, list, kind, label, expected) => {
    expect(endpointInUse(list, kind, label)).toBe(expected);
  });
});

describe("call mode", () => {
  it.each<[string, Partial<AudioEndpoint> | null, boolean]>([
    ["a hands-free Bluetooth mic", HEADSET, true],
    ["with no rate known", { ...HEADSET, sampleRate: null }, true],
    ["LE Audio at 32 kHz", { ...HEADSET, sampleRate: 32000 }, false],
    ["Bluetooth, not hands-free", { bluetooth: true }, false],
    ["hands-free but wired", { handsFree: true }, false],
    ["nothing in use", null, false],
  ])("%s → %s", (_name, more, expected) => {
    expect(inCallMode(more ? ep("x", more) : null)).toBe(expected);
  });

  const callOut = ep("Buds", { ...HEADSET, kind: "output" });
  it.each<[string, AudioEndpoint | null, AudioEndpoint | null, string | undefined]>([
    ["headset output in call mode, laptop mic", ep("Laptop Mic"), callOut, CALL_MODE_SPEAKER_NOTE],
    ["and no mic known", null, callOut, CALL_MODE_SPEAKER_NOTE],
    ["its own hands-free mic in use: the mic card says it", ep("Buds", HEADSET), callOut, undefined],
    [
      "headset output in its music profile",
      ep("Laptop Mic"),
      ep("Buds", { kind: "output", bluetooth: true }),
      undefined,
    ],
    ["no output known", ep("Laptop Mic"), null, undefined],
  ])("speaker note: %s", (_name, mic, speaker, note) => {
    expect(speakerNote(mic, speaker)).toBe(note);
  });
});

describe("refreshAudioInUse", () => {
  const ipc = fakeHostEachTest();

  it("stores the endpoints, the devices in use and the speaker's remark", async () => {
    const endpoints = [
      ep("Laptop Mic", { isDefault: true }),
      ep("USB Mic", { muted: false, volume: 0.05 }),
      ep("Buds", { ...HEADSET, kind: "output", isDefault: true }),
    ];
    ipc.on("audio_devices", () => endpoints);
    const store = createReadinessStore();
    store.getState().setDevices({
      cameras: [],
      mics: [{ id: "u", label: "USB Mic", kind: "mic" }],
      speakers: [],
    });
    const inUse = await refreshAudioInUse(store);
    expect(inUse).toEqual({ mic: endpoints[1], speaker: endpoints[2] });
    const s = store.getState();
    expect(s.audioEndpoints).toEqual(endpoints);
    // What the sound system does not know of the headset stays out of the facts.
    expect(s.facts).toEqual({ mic: { label: "USB Mic", muted: false, volume: 0.05 }, speaker: { label: "Buds" } });
    expect(s.notes.speaker).toBe(CALL_MODE_SPEAKER_NOTE);

    // The headset is back in its music profile: the remark goes.
    ipc.on("audio_devices", () => [endpoints[0], ep("Buds", { kind: "output", isDefault: true, bluetooth: true })]);
    await refreshAudioInUse(store);
    expect(store.getState().notes.speaker).toBeUndefined();
  });

  it("takes the system's default while the engine lists only stand-ins before access", async () => {
    const endpoints = [ep("Virtual_Mic", { isDefault: true, muted: true }), ep("USB Mic")];
    ipc.on("audio_devices", () => endpoints);
    const store = createReadinessStore();
    store.getState().setDevices({ cameras: [], mics: [{ id: "", label: "Microphone 1", kind: "mic" }], speakers: [] });
    expect((await refreshAudioInUse(store)).mic).toEqual(endpoints[0]);
  });

  it.each<[string, () => unknown]>([
    [
      "a missing bridge",
      () => {
        throw new Error("no bridge");
      },
    ],
    ["an answer that is not a list", () => ({})],
    ["a host that never answers", () => new Promise(() => {})],
  ])("%s counts as no endpoints", async (_name, answer) => {
    ipc.on("audio_devices", answer);
    const store = createReadinessStore();
    store.getState().setAudioEndpoints([ep("Old")]);
    const done = refreshAudioInUse(store);
    await vi.advanceTimersByTimeAsync(ENDPOINTS_WAIT_MS);
    expect(await done).toEqual({ mic: null, speaker: null });
    expect(store.getState().audioEndpoints).toEqual([]);
    expect(store.getState().facts).toEqual({ mic: {}, speaker: {} });
  });
});
