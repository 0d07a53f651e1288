// What the preflight view says about a run as a whole — the header's words for the overall verdict
// and the warnings worth a note — shared with the report a user can copy.
import { CHECK_IDS, type CheckId, type CheckResult, type HeroPhase, type OverallReadiness } from "../store/types";

const HEADER: Record<HeroPhase | "almost", [string, string]> = {
  checking: ["Checking the room…", "One sec, sizing up your setup."],
  almost: ["Almost set", "Give your mic and speaker a quick test."],
  ready: ["You're ready", "Camera, mic, network: all green."],
  notes: ["You're ready", "Good to go, with a couple of footnotes."],
  notready: ["Almost there", "One thing to sort, then you're set."],
};

export function headerTexts(overall: OverallReadiness, phase: HeroPhase): [string, string] {
  return overall === "almost" ? HEADER.almost : HEADER[phase];
}

/** Warnings that have something to say, in check order. */
export function notesOf(results: Record<CheckId, CheckResult>): CheckResult[] {
  return CHECK_IDS.map((id) => results[id]).filter((r) => r.state === "warn" && !!r.detail);
}
