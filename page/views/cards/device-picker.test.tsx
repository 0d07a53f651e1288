import { cleanup, fireEvent, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";

import { DevicePicker } from "./device-picker";

afterEach(cleanup);

describe("DevicePicker", () => {
  const devices = [
    { id: "a", label: "Built-in", kind: "mic" as const },
    { id: "b", label: "USB", kind: "mic" as const },
  ];

  it("shows No devices for an empty list", () => {
    const { container } = render(<DevicePicker devices={[]} selected={null} onChange={() => {}} />);
    expect(container.textContent).toBe("No devices");
    expect(container.querySelector("select")).toBeNull();
  });

  it("lists devices in order, shows the selection and reports a choice", () => {
    const onChange = vi.fn();
    const { container } = render(<DevicePicker devices={devices} selected="b" onChange={onChange} />);
    const select = container.querySelector("select")!;
    expect(select.classList.contains("no-drag")).toBe(true);
    expect(select.getAttribute("aria-label")).toBe("Microphone device");
    expect(Array.from(select.options).map((o) => [o.value, o.textContent])).toEqual([
      ["a", "Built-in"],
      ["b", "USB"],
    ]);
    expect(select.value).toBe("b");
    select.value = "a";
    fireEvent.change(select);
    expect(onChange).toHaveBeenCalledWith("a");
  });
});
