import { act, cleanup, fireEvent, render, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { CALL_MODE_SPEAKER_NOTE } from "../../checks/lib/endpoints";
import { HEARD_TEXT } from "../../checks/speaker";
import { initialState, readinessStore } from "../../store/readiness";
import { chimeTake } from "../../testing/chime-signal";
import { installFakeIpc, settle, type FakeIpc } from "../../testing/fake-ipc";
import { SpeakerCard } from "./speaker-card";
import { audioEndpoint } from "../../testing/audio-endpoint";

const RATE = 16000;
const BLOCK = 4096;

describe("SpeakerCard", () => {
  let ipc: FakeIpc;
  let oscillators: number;
  let chimeAt: number | null;
  let micHearsSpeaker: boolean;
  let tracksStopped: number;
  beforeEach(() => {
    ipc = installFakeIpc();
    readinessStore.setState(initialState());
    oscillators = 0;
    chimeAt = null;
    micHearsSpeaker = false;
    tracksStopped = 0;
    const param = () => ({ value: 0, exponentialRampToValueAtTime() {} });
    const node = () => ({ connect() {}, disconnect() {}, gain: param() });
    // What the microphone hears: the chime 50 ms after it is scheduled, when it can hear the speaker.
    const chime = chimeTake(RATE, { lead: 0, after: 1.5, delay: 0.05 }).samples;
    const heard = (ms: number) => {
      const i = chimeAt === null || !micHearsSpeaker ? -1 : Math.round(((ms - chimeAt) / 1000) * RATE);
      return i >= 0 && i < chime.length ? chime[i] : 0;
    };
    vi.stubGlobal(
      "AudioContext",
      class {
        state = "running";
        currentTime = 0;
        sampleRate = RATE;
        destination = {};
        resume = async () => {};
        createGain = node;
        createOscillator = () => {
          oscillators++;
          chimeAt ??= Date.now();
          return { ...node(), frequency: param(), start() {}, stop() {} };
        };
        createMediaStreamSource = node;
        // A script processor fed block by block from the microphone, as time passes.
        createScriptProcessor = () => {
          let timer: ReturnType<typeof setInterval> | undefined;
          const processor = {
            onaudioprocess: null as ((e: unknown) => void) | null,
            connect() {
              timer = setInterval(
                () => {
                  const end = Date.now();
                  const block = Float32Array.from({ length: BLOCK }, (_, i) =>
                    heard(end - ((BLOCK - i) / RATE) * 1000),
                  );
                  processor.onaudioprocess?.({ inputBuffer: { getChannelData: () => block } });
                },
                (BLOCK / RATE) * 1000,
              );
            },
            disconnect: () => clearInterval(timer),
          };
          return processor;
        };
      },
    );
    Object.defineProperty(navigator, "mediaDevices", {
      configurable: true,
      value: { getUserMedia: async () => ({ getTracks: () => [{ stop: () => tracksStopped++ }] }) },
    });
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    ipc.uninstall();
    vi.useRealTimers();
  });

  const buttons = (c: Element) =>
    [...c.querySelectorAll(".drawer button")].map((b) => `${b.className}:${b.textContent}`);

  it("plays, asks once, confirms a yes, and offers the default output without speakers", async () => {
    const { container, getByText } = render(<SpeakerCard index={3} expanded={true} toggle={() => {}} />);
    await act(async () => {});
    expect(container.querySelector(".c-value")?.textContent).toBe("Give the tone a listen and tell us if it lands.");
    expect(buttons(container)).toEqual(["btn sm accent:Play test tone"]);
    expect(container.querySelector(".drawer .row.apart")?.textContent).toBe("System default output");
    fireEvent.click(getByText("Play test tone"));
    await act(async () => {});
    expect(oscillators).toBe(2);
    expect(buttons(container)).toEqual(["btn sm:Play again", "btn sm:Yes", "btn ghost sm:No"]);
    expect(container.querySelector(".row.wrap > .foot-note")?.textContent).toBe("Did you hear it?");
    fireEvent.click(getByText("Play again"));
    fireEvent.click(getByText("Yes"));
    await act(async () => {});
    expect(oscillators).toBe(4);
    expect(buttons(container)).toEqual(["btn sm:Play again"]);
    expect(container.querySelector(".foot-note.ok")?.textContent).toBe("All set");
    expect(container.querySelector(".foot-note.ok svg")).not.toBeNull();
    expect(readinessStore.getState().results.speaker.state).toBe("pass");
  });

  it("a no fails the check and shows nothing more", async () => {
    const { container, getByText } = render(<SpeakerCard index={3} expanded={true} toggle={() => {}} />);
    fireEvent.click(getByText("Play test tone"));
    fireEvent.click(getByText("No"));
    await act(async () => {});
    expect(buttons(container)).toEqual(["btn sm:Play again"]);
    expect(container.querySelector(".row.wrap .foot-note")).toBeNull();
    expect(readinessStore.getState().results.speaker.state).toBe("fail");
  });

  it("with mic access, the microphone hearing the chime answers: no question left, focus kept", async () => {
    vi.useFakeTimers();
    micHearsSpeaker = true;
    readinessStore.getState().setPerms({ mic: "granted" });
    const { container, getByText } = render(<SpeakerCard index={3} expanded={true} toggle={() => {}} />);
    fireEvent.click(getByText("Play test tone"));
    await act(async () => {});
    // The question is there while the microphone listens; the keyboard is on it.
    const yes = getByText("Yes");
    yes.focus();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2500);
    });
    expect(container.querySelector(".c-value")?.textContent).toBe(HEARD_TEXT);
    expect(container.querySelector(".card")?.getAttribute("data-state")).toBe("pass");
    expect(buttons(container)).toEqual(["btn sm:Play again"]);
    expect(container.querySelector(".foot-note.ok")?.textContent).toBe("All set");
    expect(document.activeElement?.textContent).toBe("Play again");
    expect(tracksStopped).toBe(1);
  });

  it.each([
    ["without mic access", "unknown", true],
    ["with a microphone that cannot hear the speaker", "granted", false],
  ] as const)("%s the question stays", async (_name, perm, hears) => {
    vi.useFakeTimers();
    micHearsSpeaker = hears;
    readinessStore.getState().setPerms({ mic: perm });
    const { container, getByText } = render(<SpeakerCard index={3} expanded={true} toggle={() => {}} />);
    fireEvent.click(getByText("Play test tone"));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2500);
    });
    expect(buttons(container)).toEqual(["btn sm:Play again", "btn sm:Yes", "btn ghost sm:No"]);
    expect(container.querySelector(".card")?.getAttribute("data-state")).toBe("untested");
    expect(tracksStopped).toBe(perm === "granted" ? 1 : 0);
  });

  it("a muted output offers Unmute and no tone; turned down, it offers Raise volume beside the tone", async () => {
    const speakers = (muted: boolean, volume: number) => [audioEndpoint("output", "Speakers", { muted, volume })];
    ipc.on("audio_devices", () => speakers(true, 0.5));
    const { container } = render(<SpeakerCard index={3} expanded={true} toggle={() => {}} />);
    await act(settle);
    expect(container.querySelector(".c-value")?.textContent).toBe("Your sound is muted.");
    expect(buttons(container)).toEqual(["btn accent sm:Unmute"]);
    ipc.on("audio_devices", () => speakers(false, 0.04));
    await act(async () => {
      readinessStore.getState().recheck("speaker");
      await settle();
    });
    expect(container.querySelector(".c-value")?.textContent).toBe(
      "Your volume is very low (4 %). You may not hear the others.",
    );
    expect(buttons(container)).toEqual(["btn accent sm:Raise volume", "btn sm accent:Play test tone"]);
  });

  it("tells of a headset held in call mode in a polite status line", async () => {
    ipc.on("audio_devices", () => [
      { kind: "input", label: "Laptop Mic", isDefault: true, bluetooth: false, handsFree: false, sampleRate: 48000 },
      { kind: "output", label: "Buds", isDefault: true, bluetooth: true, handsFree: true, sampleRate: 16000 },
    ]);
    const { container } = render(<SpeakerCard index={3} expanded={true} toggle={() => {}} />);
    const status = container.querySelector(".drawer [role='status']");
    expect(status?.textContent).toBe("");
    await waitFor(() => expect(status?.querySelector(".foot-note")?.textContent).toBe(CALL_MODE_SPEAKER_NOTE));
    expect(readinessStore.getState().notes.speaker).toBe(CALL_MODE_SPEAKER_NOTE);
    expect(readinessStore.getState().facts.speaker).toEqual({ label: "Buds" });
    expect(container.querySelector(".card")?.getAttribute("data-state")).toBe("untested");
  });
});
