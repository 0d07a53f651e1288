import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { initialState, readinessStore } from "../../store/readiness";
import { installFakeIpc, type FakeIpc } from "../../testing/fake-ipc";
import { SpeakerCard } from "./speaker-card";

describe("SpeakerCard", () => {
  let ipc: FakeIpc;
  let oscillators: number;
  beforeEach(() => {
    ipc = installFakeIpc();
    readinessStore.setState(initialState());
    oscillators = 0;
    const param = () => ({ value: 0, exponentialRampToValueAtTime() {} });
    const node = () => ({ connect() {}, gain: param() });
    vi.stubGlobal(
      "AudioContext",
      class {
        state = "running";
        currentTime = 0;
        destination = {};
        resume = async () => {};
        createGain = node;
        createOscillator = () => {
          oscillators++;
          return { ...node(), frequency: param(), start() {}, stop() {} };
        };
      },
    );
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    ipc.uninstall();
  });

  const buttons = (c: Element) =>
    [...c.querySelectorAll(".drawer button")].map((b) => `${b.className}:${b.textContent}`);

  it("plays, asks once, confirms a yes, and offers the default output without speakers", async () => {
    const { container, getByText } = render(<SpeakerCard index={3} expanded={true} toggle={() => {}} />);
    await act(async () => {});
    expect(container.querySelector(".c-value")?.textContent).toBe("Give the tone a listen and tell us if it lands.");
    expect(buttons(container)).toEqual(["btn sm accent:Play test tone"]);
    expect(container.querySelector(".drawer .row:last-child")?.textContent).toBe("System default output");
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
});
