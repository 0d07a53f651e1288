import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { createReadinessStore } from "../store/readiness";
import { installFakeIpc, type FakeIpc } from "../testing/fake-ipc";
import { scheduleChime, SpeakerCheck, startSpeakerRunner, WAITING_TEXT, type ChimeContext } from "./speaker";

/** A context that logs every scheduling call as text. */
function recordingContext(t0: number) {
  const log: string[] = [];
  let gains = 0;
  let oscs = 0;
  const param = (name: string) => ({
    set value(v: number) {
      log.push(`${name}=${v}`);
    },
    exponentialRampToValueAtTime: (v: number, t: number) => log.push(`${name}→${v}@${+(t - t0).toFixed(3)}`),
  });
  const node = (name: string) => ({
    connect: (to: { name: string }) => log.push(`${name}>${to.name ?? "out"}`),
    name,
  });
  const ctx: ChimeContext = {
    currentTime: t0,
    createGain: () => {
      const name = gains++ === 0 ? "master" : `gain${gains - 1}`;
      return { ...node(name), gain: param(name) } as unknown as GainNode;
    },
    createOscillator: () => {
      const name = `osc${++oscs}`;
      return {
        ...node(name),
        frequency: param(`${name}.f`),
        set type(v: string) {
          log.push(`${name}.type=${v}`);
        },
        start: (t: number) => log.push(`${name} start@${+(t - t0).toFixed(3)}`),
        stop: (t: number) => log.push(`${name} stop@${+(t - t0).toFixed(3)}`),
      } as unknown as OscillatorNode;
    },
  };
  return { ctx, log };
}

describe("scheduleChime", () => {
  it("schedules the two notes and the master envelope exactly", () => {
    const { ctx, log } = recordingContext(12.5);
    scheduleChime(ctx, { name: "out" } as unknown as AudioNode);
    expect(log).toEqual([
      "master=0.0001",
      "master→0.18@0.02",
      "master→0.0001@0.9",
      "master>out",
      "osc1.type=sine",
      "osc1.f=587.33",
      "gain1=0.0001",
      "gain1→0.6@0.02",
      "gain1→0.0001@0.6",
      "osc1>gain1",
      "gain1>master",
      "osc1 start@0",
      "osc1 stop@0.7",
      "osc2.type=sine",
      "osc2.f=880",
      "gain2=0.0001",
      "gain2→0.6@0.14",
      "gain2→0.0001@0.72",
      "osc2>gain2",
      "gain2>master",
      "osc2 start@0.12",
      "osc2 stop@0.82",
    ]);
  });
});

describe("speaker check", () => {
  let ipc: FakeIpc;
  beforeEach(() => (ipc = installFakeIpc()));
  afterEach(() => ipc.uninstall());

  function setup() {
    const store = createReadinessStore();
    const play = vi.fn(async () => {});
    const check = new SpeakerCheck({ write: (r) => store.getState().setResult(r), play });
    const stop = startSpeakerRunner(store, check);
    return { store, check, play, stop, result: () => store.getState().results.speaker };
  }

  it("asks, plays on every press, takes one answer, and asks again on the next run", async () => {
    const t = setup();
    expect(t.result()).toEqual({ id: "speaker", title: "Speaker", state: "untested", detail: WAITING_TEXT });
    t.check.answer("yes"); // not offered before the tone
    expect(t.result().state).toBe("untested");
    t.check.play();
    t.check.play();
    expect(t.play).toHaveBeenCalledTimes(2);
    t.check.answer("yes");
    t.check.answer("no"); // the question is gone once answered
    expect(t.result()).toMatchObject({ state: "pass", detail: "You heard it. Speakers are good." });
    t.store.getState().runPreflight();
    await Promise.resolve();
    expect(t.check.view).toEqual({ played: false, answer: null });
    expect(t.result().detail).toBe(WAITING_TEXT);
    t.check.play();
    t.check.answer("no");
    expect(t.result()).toEqual({
      id: "speaker",
      title: "Speaker",
      state: "fail",
      detail: "No sound? Check the output device and volume.",
      fix: { label: "Try again", action: "retry" },
    });
    t.stop();
  });

  it("ignores pausing and the permission states", async () => {
    const t = setup();
    t.check.play();
    t.store.getState().setPaused(true);
    t.store.getState().setPerms({ mic: "denied" });
    await Promise.resolve();
    expect(t.check.view.played).toBe(true);
    t.stop();
  });
});
