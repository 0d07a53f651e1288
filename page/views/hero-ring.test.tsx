import { cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";

import { HeroRing, arcOffset, ringGeometry } from "./hero-ring";

afterEach(cleanup);

// size, W, R, L, notready offset, checking offset at 0.6, disc radius, dot radius, check dash, halo reach
const WORKED: number[][] = [
  [46, 2.392, 18.608, 116.918, 21.045, 46.767, 15.498, 2.977, 41.4, 16.1],
  [64, 3.328, 26.672, 167.585, 30.165, 67.034, 22.346, 4.268, 57.6, 22.4],
  [140, 7.28, 60.72, 381.515, 68.673, 152.606, 51.256, 9.715, 126, 49],
];

describe("ring geometry", () => {
  it.each(WORKED)("size %d matches the worked values", (size, w, r, l, warm, check6, disc, dot, dash, halo) => {
    const g = ringGeometry(size);
    const got = [
      g.w,
      g.r,
      g.l,
      arcOffset("notready", 1, g.l),
      arcOffset("checking", 0.6, g.l),
      g.discRadius,
      g.dotRadius,
      g.checkDash,
      g.haloReach,
    ];
    got.forEach((v, i) => expect(v).toBeCloseTo([w, r, l, warm, check6, disc, dot, dash, halo][i], 3));
  });

  it("closes the arc when ready and follows progress while checking", () => {
    const { l } = ringGeometry(46);
    expect(arcOffset("ready", 0.2, l)).toBe(0);
    expect(arcOffset("notes", 0.2, l)).toBe(0);
    expect(arcOffset("checking", 0, l)).toBeCloseTo(l, 6);
    expect(arcOffset("checking", 1, l)).toBe(0);
  });
});

describe("HeroRing drawing", () => {
  const draw = (phase: "ready" | "notes" | "notready" | "checking", progress = 1) =>
    render(<HeroRing phase={phase} progress={progress} size={46} />).container;

  it.each([
    ["ready", "is-ready", [".hr-disc", ".hr-check"], [".hr-bar", ".hr-breathe"]],
    ["notes", "is-ready", [".hr-disc", ".hr-check"], [".hr-bar", ".hr-breathe"]],
    ["notready", "is-warm", [".hr-bar"], [".hr-disc", ".hr-check", ".hr-breathe"]],
    ["checking", "is-checking", [".hr-breathe"], [".hr-disc", ".hr-check", ".hr-bar"]],
  ] as const)("%s draws its own elements", (phase, cls, present, absent) => {
    const root = draw(phase);
    expect(root.querySelector(".hero-ring")!.classList.contains(cls)).toBe(true);
    present.forEach((sel) => expect(root.querySelector(sel)).not.toBeNull());
    absent.forEach((sel) => expect(root.querySelector(sel)).toBeNull());
    cleanup();
  });

  it("starts the check mark hidden and places the halo past the box", () => {
    const root = draw("ready");
    const check = root.querySelector(".hr-check")!;
    expect(check.getAttribute("stroke-dasharray")).toBe(check.getAttribute("stroke-dashoffset"));
    expect(Number(check.getAttribute("stroke-dasharray"))).toBeCloseTo(41.4, 3);
    const ring = root.querySelector<HTMLElement>(".hero-ring")!;
    expect(ring.style.getPropertyValue("--ring-size")).toBe("46px");
    expect(parseFloat(ring.style.getPropertyValue("--halo-reach"))).toBeCloseTo(16.1, 3);
    const arc = root.querySelector(".hr-arc")!;
    expect(arc.getAttribute("transform")).toBe("rotate(-90 23 23)");
  });
});
