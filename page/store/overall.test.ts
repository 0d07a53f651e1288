import { describe, expect, it } from "vitest";

import { computeOverall, heroPhaseFor } from "./overall";
import { CHECK_IDS, CHECK_TITLES, type CheckState } from "./types";

function results(states: CheckState[]) {
  return CHECK_IDS.map((id, i) => ({ id, title: CHECK_TITLES[id], state: states[i] }));
}

describe("computeOverall", () => {
  // camera, mic, noise, speaker, network
  it.each([
    [["idle", "idle", "idle", "idle", "idle"], "idle"],
    [["skipped", "idle", "skipped", "idle", "idle"], "idle"],
    [["idle", "untested", "skipped", "idle", "idle"], "almost"],
    [["pass", "untested", "pass", "untested", "pass"], "almost"],
    [["pass", "untested", "pass", "untested", "warn"], "ready-with-notes"],
    [["fail", "checking", "pass", "pass", "pass"], "checking"],
    [["fail", "pass", "pass", "pass", "pass"], "not-ready"],
    [["needs-permission", "warn", "pass", "untested", "pass"], "not-ready"],
    [["warn", "fail", "pass", "pass", "pass"], "not-ready"],
    [["pass", "pass", "skipped", "pass", "pass"], "ready"],
    [["pass", "pass", "pass", "pass", "pass"], "ready"],
    [["checking", "checking", "checking", "checking", "checking"], "checking"],
    [["pass", "pass", "pass", "pass", "bogus"], "checking"],
  ] as [CheckState[], string][])("%j → %s", (states, expected) => {
    expect(computeOverall(results(states))).toBe(expected);
  });
});

describe("heroPhaseFor", () => {
  it.each([
    ["ready", "ready"],
    ["ready-with-notes", "notes"],
    ["not-ready", "notready"],
    ["idle", "checking"],
    ["checking", "checking"],
    ["almost", "checking"],
  ] as const)("%s → %s", (overall, phase) => {
    expect(heroPhaseFor(overall)).toBe(phase);
  });
});
