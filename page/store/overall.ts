import type { CheckResult, HeroPhase, OverallReadiness } from "./types";

const NOT_COUNTED = new Set(["skipped", "idle", "untested"]);

/** Folds every check's result into one verdict; the order of the tests is what ranks them. */
export function computeOverall(results: readonly CheckResult[]): OverallReadiness {
  const counted = results.filter((r) => !NOT_COUNTED.has(r.state));
  const anyUntested = results.some((r) => r.state === "untested");
  if (counted.length === 0 && !anyUntested) return "idle";
  if (counted.some((r) => r.state === "checking")) return "checking";
  if (counted.some((r) => r.state === "fail" || r.state === "needs-permission")) return "not-ready";
  if (counted.some((r) => r.state === "warn")) return "ready-with-notes";
  if (anyUntested) return "almost";
  if (counted.every((r) => r.state === "pass")) return "ready";
  return "checking";
}

export function heroPhaseFor(overall: OverallReadiness): HeroPhase {
  switch (overall) {
    case "ready":
      return "ready";
    case "ready-with-notes":
      return "notes";
    case "not-ready":
      return "notready";
    default:
      return "checking";
  }
}
