import { act, cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { initialState, readinessStore } from "../../store/readiness";
import { installFakeIpc, settle, type FakeIpc } from "../../testing/fake-ipc";
import { NetworkCard } from "./network-card";

describe("NetworkCard", () => {
  let ipc: FakeIpc;
  let fetches: string[];
  beforeEach(() => {
    ipc = installFakeIpc();
    readinessStore.setState(initialState());
    fetches = [];
    vi.stubGlobal("fetch", (url: string) => {
      fetches.push(url);
      return Promise.resolve({});
    });
  });
  afterEach(() => {
    cleanup();
    vi.unstubAllGlobals();
    ipc.uninstall();
  });

  const mount = () => render(<NetworkCard index={4} expanded={true} toggle={() => {}} />);
  const lit = (c: Element) => c.querySelectorAll(".netbars > .on").length;

  it("runs on mount, shows the verdict and four lit bars, and opens on a pass only once settled", async () => {
    const { container } = mount();
    expect(container.querySelector(".c-value")?.textContent).toBe("Checking…");
    expect(container.querySelector(".netbars")).toBeNull();
    expect(container.querySelector(".drawer")).toBeNull();
    await act(settle);
    await act(settle);
    expect(fetches).toHaveLength(4);
    expect(container.querySelector(".c-value")?.textContent).toMatch(/^Wi-Fi · \d+ ms · solid$/);
    expect(lit(container)).toBe(4);
    expect(container.querySelector(".netbars")?.getAttribute("aria-hidden")).toBe("true");
    expect(container.querySelector(".c-head")?.getAttribute("aria-expanded")).toBe("true");
    expect(container.querySelector(".drawer .call-path")?.textContent).toBe(
      "Call path: 0.0 % loss · 20 ms · 2 ms jitter · quality 4.4 of 5",
    );
  });

  it.each<[string, () => unknown, string | null]>([
    [
      "UDP blocked on weak Wi‑Fi",
      () => ({ udp: null, wifi: { ssid: "Home 5G", signal: 28 } }),
      "Call path: UDP blocked · Wi‑Fi 28 %",
    ],
    [
      "a lossy path on Wi‑Fi",
      () => ({
        udp: { server: "stun.l.google.com", sent: 50, received: 45, lossPercent: 10, rttMs: 20, jitterMs: 2 },
        wifi: { signal: 80 },
      }),
      "Call path: 10.0 % loss · 20 ms · 2 ms jitter · Wi‑Fi 80 % · quality 3.5 of 5",
    ],
    // An older host: the drawer keeps its sentence and Re-check, and says nothing of the path.
    [
      "no answer",
      () => {
        throw "command network_path not found";
      },
      null,
    ],
  ])("the drawer's call-path line: %s", async (_name, answer, line) => {
    ipc.on("network_path", answer);
    const { container, getByText } = mount();
    await act(settle);
    await act(settle);
    const drawer = container.querySelector(".drawer")!;
    expect(drawer.querySelector(".foot-note")?.textContent).toBe(container.querySelector(".c-value")?.textContent);
    expect(getByText("Re-check")).toBeTruthy();
    expect(drawer.querySelector(".call-path")?.textContent ?? null).toBe(line);
  });

  it("on a warning shows three warn bars and a drawer whose Re-check runs the check again", async () => {
    ipc.on("active_network", () => ({ kind: "vpn", label: "tun0" }));
    const { container, getByText } = mount();
    await act(settle);
    await act(settle);
    expect(container.querySelector(".netbars")?.className).toBe("netbars warn");
    expect(lit(container)).toBe(3);
    expect(container.querySelector(".drawer .foot-note")?.textContent).toMatch(/^On VPN · /);
    const token = readinessStore.getState().tokens.network;
    fireEvent.click(getByText("Re-check"));
    expect(readinessStore.getState().tokens.network).toBe(token + 1);
    await act(settle);
    await act(settle);
    expect(fetches).toHaveLength(8);
  });

  it("stops writing once the card goes away", async () => {
    const view = mount();
    await act(async () => view.unmount());
    await settle();
    await settle();
    expect(readinessStore.getState().results.network.state).toBe("checking");
  });
});
