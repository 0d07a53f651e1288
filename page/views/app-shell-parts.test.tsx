// The shell's views that come in chunks of their own, asked for before their chunk is in.
import { act, cleanup, render, waitFor } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { HOST_EVENT } from "../host";
import { initialState, readinessStore } from "../store/readiness";
import { resetSettingsHandle } from "../store/settings";
import { installFakeIpc, settle, type FakeIpc } from "../testing/fake-ipc";
import { AppShell } from "./app-shell";

// The settings view's chunk arrives when the test lets it.
let letIn: () => void = () => {};
const arrived = new Promise<void>((done) => (letIn = done));
vi.mock("./settings-view", async (actual) => {
  await arrived;
  return actual();
});
vi.mock("./cards", async () => {
  const { CHECK_IDS } = await import("../store/types");
  return { checkCards: Object.fromEntries(CHECK_IDS.map((id) => [id, () => <i data-id={id} />])) };
});
vi.mock("../checks/lib/audio", () => ({
  micConstraints: () => ({ audio: true }),
  sharedAudioContext: () => ({ state: "running", resume: () => Promise.resolve() }),
  existingAudioContext: () => null,
  dropAudioContext: () => {},
  holdAudioContext: () => () => {},
}));

let ipc: FakeIpc;
beforeEach(() => {
  resetSettingsHandle();
  ipc = installFakeIpc();
  readinessStore.setState(initialState());
  Object.defineProperty(navigator, "mediaDevices", {
    configurable: true,
    value: Object.assign(new EventTarget(), { enumerateDevices: async () => [], getUserMedia: async () => ({}) }),
  });
});
afterEach(async () => {
  await act(() => cleanup());
  ipc.uninstall();
});

const hostEvent = (event: string) =>
  act(() => {
    window.dispatchEvent(new CustomEvent(HOST_EVENT, { detail: { event, payload: null } }));
  });

describe("a view asked for before its chunk is in", () => {
  it("waits for its chunk, and a view asked for meanwhile wins; once in, it comes at once", async () => {
    ipc.files.set("settings.json", { settings: { onboarded: true } });
    const { container } = render(<AppShell />);
    await act(settle);
    const shell = container.querySelector<HTMLElement>(".app-shell")!;
    expect(shell.dataset.view).toBe("preflight");
    // Asked, then overtaken by a run before the chunk is in: the run's view stays.
    await hostEvent("open-settings");
    await hostEvent("run-preflight");
    expect(shell.dataset.view).toBe("preflight");
    expect(container.querySelector(".settings")).toBeNull();
    letIn();
    await act(async () => {
      await import("./settings-view");
      await settle();
    });
    expect(shell.dataset.view).toBe("preflight");
    // Once in, the view comes at once.
    await hostEvent("open-settings");
    expect(shell.dataset.view).toBe("settings");
    expect(container.querySelector(".settings h1")!.textContent).toBe("Settings");
    // Arriving puts the keyboard on Back.
    await waitFor(() => expect(document.activeElement?.getAttribute("aria-label")).toBe("Back"));
  });
});
