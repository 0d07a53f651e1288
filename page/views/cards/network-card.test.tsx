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

  it("runs on mount, shows the verdict and four lit bars, and cannot expand on a pass", async () => {
    const { container } = mount();
    expect(container.querySelector(".c-value")?.textContent).toBe("Checking…");
    expect(container.querySelector(".netbars")).toBeNull();
    await act(settle);
    await act(settle);
    expect(fetches).toHaveLength(4);
    expect(container.querySelector(".c-value")?.textContent).toMatch(/^Wi-Fi · \d+ ms · solid$/);
    expect(lit(container)).toBe(4);
    expect(container.querySelector(".netbars")?.getAttribute("aria-hidden")).toBe("true");
    expect(container.querySelector(".drawer")).toBeNull();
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
